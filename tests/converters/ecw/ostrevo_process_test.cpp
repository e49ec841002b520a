// Runs the built ostrevo in a scratch directory with an "inparam.txt", and
// checks its console output byte for byte, its exit code and the files it
// leaves behind.
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "jp2_test_support.h"
#include "support/child_process.h"

namespace quilvane::test {

namespace fs = std::filesystem;

namespace {

// Turns generated sample bytes into a string so WriteText can store them as a raw row file.
std::string Bytes(const std::vector<uint8_t>& samples) { return std::string(samples.begin(), samples.end()); }

void WriteText(const fs::path& path, const std::string& text) {
    quilvane::test::WriteFile(path.string(), text);
}

// Builds inparam.txt in the order the program reads it: path, samples count, width, height, each
// ending in a newline. Zero and negative numbers pass through unchanged, so the failure cases can
// use them.
std::string Params(const std::string& rawPath, int samples, int width, int height) {
    return rawPath + "\n" + std::to_string(samples) + "\n" + std::to_string(width) + "\n" +
           std::to_string(height) + "\n";
}

// The progress lines of lines 0 to height - 1: each new whole percentage
// once, 0 never, an image of one line showing 100.
std::string ProgressLines(uint32_t height) {
    std::string out;
    uint32_t last = 0;
    for (uint32_t i = 0; i < height; ++i) {
        const uint32_t p = height == 1 ? 100 : uint32_t(uint64_t{i} * 100 / (height - 1));
        if (p != last) out += std::to_string(p) + "% done\r";
        last = p;
    }
    return out;
}

// The lowest PSNR of any one decoded band against its expected samples, so a
// single wrong band is not averaged away by the good ones.
double WorstBandPsnr(const DecodedImage& decoded, const std::vector<uint8_t>& expected) {
    // Starting at 99 caps the result: an image with no bands returns 99, and a band above 99 is
    // reported as 99.
    double worst = 99.0;
    for (uint32_t b = 0; b < decoded.bands; ++b) {
        // A copy holding only plane b lets the whole-image Psnr helper score a single band.
        DecodedImage band = decoded;
        band.bands = 1;
        band.planes = {decoded.planes[b]};
        std::vector<uint8_t> samples;
        // Expected samples are stored pixel by pixel, so stepping by the band count picks out band
        // b. With 3 bands, band 1 takes indices 1, 4, 7 and so on.
        for (size_t i = b; i < expected.size(); i += decoded.bands) samples.push_back(expected[i]);
        worst = std::min(worst, quilvane::test::Psnr(band, samples));
    }
    return worst;
}

// This line comes before conversion begins. Every case that gets past the parameter check starts
// with it.
std::string Proceed(const std::string& rawPath) { return "Proceed file: " + rawPath + ", wait ...\n"; }

const std::string kFailedTail = "Compression failed!\nPress Enter to exit\n";

// With no input, the child's stdin is closed. A fileSizeLimit of 0 leaves file size unlimited.
ChildResult RunOstrevo(const fs::path& dir, std::optional<std::string> input = std::nullopt,
                       rlim_t fileSizeLimit = 0) {
    return quilvane::test::RunConverter(OSTREVO_PROGRAM, dir, std::move(input), fileSizeLimit);
}

// Decodes with OpenJPEG's own command-line tool, which picks the format by
// extension, so it is given the file under a .jp2 name.
bool DecodesWithOpjTool(const fs::path& image, const fs::path& dir) {
    // The copy is written into the run directory, overwriting any earlier alias.jp2.
    const fs::path alias = dir / "alias.jp2";
    fs::copy_file(image, alias, fs::copy_options::overwrite_existing);
    // Single quotes keep paths with spaces intact for the shell. All tool output is discarded, so
    // only the exit status and the output file count.
    const std::string command = std::string(OPJ_DECOMPRESS_PROGRAM) + " -quiet -i '" + alias.string() +
                                "' -o '" + (dir / "decoded.tif").string() + "' > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    // The alias is removed whether or not decoding worked. decoded.tif stays and is overwritten by
    // the next call.
    fs::remove(alias);
    return status == 0 && fs::exists(dir / "decoded.tif");
}

}  // namespace

struct SuccessCase {
    const char* name;
    std::string rawPath;    // as written in the parameter file, relative to the run directory
    std::string imagePath;  // expected image, relative to the run directory
    // These fill both the parameter file and MakePicture, so the run and the expected image agree.
    int samples, width, height;
};

// Gives gtest the case name instead of a byte dump of the struct.
void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.name; }

class OstrevoSuccess : public testing::TestWithParam<SuccessCase> {};

TEST_P(OstrevoSuccess, WritesImageDeletesRawAndReports) {
    const SuccessCase& c = GetParam();
    TempDir scratch;
    const fs::path dir = scratch.Path();
    // Nested cases need both parents made here. The image directory (for example a.ecw) is not
    // created by the program; OutputThatCannotBeCreatedFails shows that a missing one makes the
    // run fail.
    fs::create_directories((dir / c.rawPath).parent_path());
    fs::create_directories((dir / c.imagePath).parent_path());
    const std::vector<uint8_t> picture = MakePicture(c.width, c.height, c.samples);
    WriteText(dir / c.rawPath, Bytes(picture));
    WriteText(dir / "inparam.txt", Params(c.rawPath, c.samples, c.width, c.height));

    // The run has stdin closed, so a success that waited for Enter would not match the output
    // checks below.
    const ChildResult run = RunOstrevo(dir);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, Proceed(c.rawPath) + ProgressLines(c.height) + "Done\nCompression finished\n");
    EXPECT_EQ(run.err, "");
    // A successful run deletes the raw file but keeps inparam.txt.
    EXPECT_FALSE(fs::exists(dir / c.rawPath));
    EXPECT_TRUE(fs::exists(dir / "inparam.txt"));

    const DecodedImage decoded = DecodeJp2((dir / c.imagePath).string());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, uint32_t(c.width));
    EXPECT_EQ(decoded.height, uint32_t(c.height));
    EXPECT_EQ(decoded.bands, uint32_t(c.samples));
    // One sample is a grey image, three an RGB one; other counts carry no colour space.
    EXPECT_EQ(decoded.colorSpace, c.samples == 1   ? OPJ_CLRSPC_GRAY
                                  : c.samples == 3 ? OPJ_CLRSPC_SRGB
                                                   : OPJ_CLRSPC_UNKNOWN);
    // A fourth or later band repeats the pixel's first sample; every row still
    // takes all samples of its pixels, so a misaligned row shows as a poor match.
    std::vector<uint8_t> expected = picture;
    // Steps one whole pixel at a time. With 4 samples, a pixel a, b, c, d is expected back as a,
    // b, c, a. For 3 samples or fewer the inner loop does nothing.
    for (size_t p = 0; p < expected.size(); p += size_t(c.samples)) {
        for (int b = 3; b < c.samples; ++b) expected[p + b] = expected[p];
    }
    // Only images of at least 10000 pixels are scored, because header bytes skew the ratio on tiny
    // ones. grey (12120), rgb_two_strips (47700), two_samples and four_samples (10800 each) are
    // checked. every_kqr_replaced (1200) and one_line (50) are not.
    if (c.width * c.height >= 10000) {
        EXPECT_GT(WorstBandPsnr(decoded, expected), 30.0);
        // Raw size over image size must be near 10. rgb_two_strips has 143100 raw bytes, so its
        // image must be roughly 13000 to 15900 bytes.
        const double ratio = double(picture.size()) / quilvane::test::FileSize((dir / c.imagePath).string());
        EXPECT_GT(ratio, 9.0);
        EXPECT_LT(ratio, 11.0);
    }
    // An independent decoder must accept the file as well, not just DecodeJp2.
    EXPECT_TRUE(DecodesWithOpjTool(dir / c.imagePath, dir));
}

INSTANTIATE_TEST_SUITE_P(
    Ostrevo, OstrevoSuccess,
    testing::Values(SuccessCase{"grey", "img.kqr", "img.ecw", 1, 120, 101},
                    SuccessCase{"rgb_two_strips", "img.kqr", "img.ecw", 3, 90, 530},
                    SuccessCase{"every_kqr_replaced", "a.kqr/img.kqr", "a.ecw/img.ecw", 3, 40, 30},
                    SuccessCase{"one_line", "line.kqr", "line.ecw", 3, 50, 1},
                    SuccessCase{"two_samples", "two.kqr", "two.ecw", 2, 120, 90},
                    SuccessCase{"four_samples", "four.kqr", "four.ecw", 4, 120, 90}),
    [](const testing::TestParamInfo<SuccessCase>& info) { return std::string(info.param.name); });

// The run directory is the scratch root, but the raw file sits under "my images". The absolute
// path, space included, must be used as written, and the image lands beside the raw file rather
// than in the run directory.
TEST(Ostrevo, AbsolutePathAndSpacesInIt) {
    TempDir scratch;
    const fs::path dir = scratch.Path() / "my images";
    fs::create_directories(dir);
    const std::string raw = (dir / "mosaic.kqr").string();
    WriteText(raw, Bytes(MakePicture(20, 10, 1)));
    WriteText(scratch.Path() / "inparam.txt", Params(raw, 1, 20, 10));
    const ChildResult run = RunOstrevo(scratch.Path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, Proceed(raw) + ProgressLines(10) + "Done\nCompression finished\n");
    EXPECT_FALSE(fs::exists(raw));
    EXPECT_TRUE(DecodeJp2((dir / "mosaic.ecw").string()).ok);
}

struct FailureCase {
    const char* name;
    std::string params;    // content of inparam.txt
    std::string rawBytes;  // content of the raw row file "img.kqr" (if created)
    // When false, no img.kqr exists; the missing and directory sources rely on this.
    bool createRaw;
    std::string expectedOut;
    // Named relative to the run directory, checked after each of the two runs.
    const char* imageLeft;  // file that must not exist afterwards
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class OstrevoFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(OstrevoFailure, ReportsWaitsAndKeepsRaw) {
    const FailureCase& c = GetParam();
    TempDir scratch;
    const fs::path dir = scratch.Path();
    WriteText(dir / "inparam.txt", c.params);
    if (c.createRaw) WriteText(dir / "img.kqr", c.rawBytes);
    // Made in every case so source_is_directory finds it; the other cases never refer to it.
    fs::create_directories(dir / "folder.kqr");

    // Once with stdin closed, once with a key waiting: the same outcome.
    for (const std::optional<std::string>& input :
         {std::optional<std::string>(), std::optional<std::string>("\n")}) {
        const ChildResult run = RunOstrevo(dir, input);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, c.expectedOut);
        EXPECT_EQ(run.err, "");
        if (c.createRaw) {
            EXPECT_EQ(quilvane::test::ReadFile((dir / "img.kqr").string()), c.rawBytes);
        }
        EXPECT_FALSE(fs::exists(dir / c.imageLeft));
    }
}

// 24 bytes, exactly 6 x 4 x 1 sample. short_raw drops the last byte.
const std::string kSmallGrey(6 * 4, 'g');  // 6 x 4 grey

// The two path cases fail before the "Proceed file" line, so ".kqr" is matched case-sensitively.
// samples_beyond_band_field uses 65537, more than 16 bits hold. huge_width needs 3 x 2147483647
// bytes per row, beyond a 32-bit int. Every case from short_raw on fails only after the Proceed
// line.
INSTANTIATE_TEST_SUITE_P(
    Ostrevo, OstrevoFailure,
    testing::Values(FailureCase{"no_kqr", Params("img.raw", 1, 6, 4), kSmallGrey, true,
                                "Error in parameters input file\nPress Enter to exit\n", "img.ecw"},
                    FailureCase{"upper_case_kqr", Params("img.KQR", 1, 6, 4), kSmallGrey, true,
                                "Error in parameters input file\nPress Enter to exit\n", "img.ecw"},
                    FailureCase{"source_missing", Params("gone.kqr", 1, 6, 4), "", false,
                                Proceed("gone.kqr") + "Can't open source file.\nPress Enter to exit\n",
                                "gone.ecw"},
                    FailureCase{"source_is_directory", Params("folder.kqr", 1, 6, 4), "", false,
                                Proceed("folder.kqr") + "Can't open source file.\nPress Enter to exit\n",
                                "folder.ecw"},
                    FailureCase{"short_raw", Params("img.kqr", 1, 6, 4), kSmallGrey.substr(0, 23), true,
                                Proceed("img.kqr") + kFailedTail, "img.ecw"},
                    FailureCase{"zero_width", Params("img.kqr", 1, 0, 4), kSmallGrey, true,
                                Proceed("img.kqr") + kFailedTail, "img.ecw"},
                    FailureCase{"zero_height", Params("img.kqr", 1, 6, 0), kSmallGrey, true,
                                Proceed("img.kqr") + kFailedTail, "img.ecw"},
                    FailureCase{"zero_samples", Params("img.kqr", 0, 6, 4), kSmallGrey, true,
                                Proceed("img.kqr") + kFailedTail, "img.ecw"},
                    FailureCase{"negative_width", Params("img.kqr", 1, -6, 4), kSmallGrey, true,
                                Proceed("img.kqr") + kFailedTail, "img.ecw"},
                    FailureCase{"negative_height", Params("img.kqr", 1, 6, -4), kSmallGrey, true,
                                Proceed("img.kqr") + kFailedTail, "img.ecw"},
                    FailureCase{"negative_samples", Params("img.kqr", -3, 6, 4), kSmallGrey, true,
                                Proceed("img.kqr") + kFailedTail, "img.ecw"},
                    FailureCase{"samples_beyond_band_field", Params("img.kqr", 65537, 1, 1), kSmallGrey, true,
                                Proceed("img.kqr") + kFailedTail, "img.ecw"},
                    FailureCase{"huge_width", Params("img.kqr", 3, 2147483647, 2), kSmallGrey, true,
                                Proceed("img.kqr") + kFailedTail, "img.ecw"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(Ostrevo, MissingParameterFile) {
    TempDir scratch;
    const ChildResult run = RunOstrevo(scratch.Path());
    EXPECT_EQ(run.exitCode, 1);
    // This message names the full path in the run directory and spells the prompt "ENTER", unlike
    // the other failures' "Enter".
    EXPECT_EQ(run.out,
              "Open file error: " + (scratch.Path() / "inparam.txt").string() + "\nPress ENTER to exit\n");
}

TEST(Ostrevo, OutputThatCannotBeCreatedFails) {
    TempDir scratch;
    const fs::path dir = scratch.Path();
    // Each ".kqr" in the path becomes ".ecw", so the directory part d.kqr maps to d.ecw too.
    fs::create_directories(dir / "d.kqr");  // the image would go to d.ecw/, which does not exist
    WriteText(dir / "d.kqr" / "img.kqr", kSmallGrey);
    WriteText(dir / "inparam.txt", Params("d.kqr/img.kqr", 1, 6, 4));
    const ChildResult run = RunOstrevo(dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, Proceed("d.kqr/img.kqr") + kFailedTail);
    EXPECT_TRUE(fs::exists(dir / "d.kqr" / "img.kqr"));
}

TEST(Ostrevo, FullDiskFailsAndLeavesNoPartialImage) {
    // The file size limit stands for a full disk: the image cannot be written.
    TempDir scratch;
    const fs::path dir = scratch.Path();
    // 200 x 150 x 3 = 90000 raw bytes, far above the 4096-byte limit given below.
    const std::string raw = Bytes(MakePicture(200, 150, 3));
    WriteText(dir / "img.kqr", raw);
    WriteText(dir / "inparam.txt", Params("img.kqr", 3, 200, 150));
    const ChildResult run = RunOstrevo(dir, std::nullopt, 4096);
    EXPECT_EQ(run.exitCode, 1);
    // Progress may have been shown for lines encoded before the write failed.
    const std::string head = Proceed("img.kqr");
    // Asserted first so neither substr below can go out of range on a short output.
    ASSERT_GE(run.out.size(), head.size() + kFailedTail.size());
    EXPECT_EQ(run.out.substr(0, head.size()), head);
    EXPECT_EQ(run.out.substr(run.out.size() - kFailedTail.size()), kFailedTail);
    EXPECT_EQ(quilvane::test::ReadFile((dir / "img.kqr").string()), raw);
    // After a failed write the image file must be gone, not left truncated.
    EXPECT_FALSE(fs::exists(dir / "img.ecw"));
}

TEST(Ostrevo, ExistingImageIsReplaced) {
    TempDir scratch;
    const fs::path dir = scratch.Path();
    // A plain-text file under the target name must be overwritten with a decodable image.
    WriteText(dir / "img.ecw", "old contents");
    WriteText(dir / "img.kqr", Bytes(MakePicture(16, 16, 3)));
    WriteText(dir / "inparam.txt", Params("img.kqr", 3, 16, 16));
    const ChildResult run = RunOstrevo(dir);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(DecodeJp2((dir / "img.ecw").string()).ok);
}

TEST(Ostrevo, LongerRawFileIsReadOnlyAsFarAsNeeded) {
    TempDir scratch;
    const fs::path dir = scratch.Path();
    const std::vector<uint8_t> picture = MakePicture(24, 12, 3);
    // 24 x 12 x 3 = 864 needed bytes are followed by 500 extra ones. The run still succeeds and
    // deletes the whole file.
    WriteText(dir / "img.kqr", Bytes(picture) + std::string(500, '\x7f'));
    WriteText(dir / "inparam.txt", Params("img.kqr", 3, 24, 12));
    const ChildResult run = RunOstrevo(dir);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, Proceed("img.kqr") + ProgressLines(12) + "Done\nCompression finished\n");
    EXPECT_FALSE(fs::exists(dir / "img.kqr"));
    const DecodedImage decoded = DecodeJp2((dir / "img.ecw").string());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.height, 12u);
}

TEST(Ostrevo, MissingSizeLinesRepeatTheLineBefore) {
    // Only the path and "3": the samples count stands for the width and the
    // height too, so this is a 3 x 3 RGB image.
    TempDir scratch;
    const fs::path dir = scratch.Path();
    const std::vector<uint8_t> picture = MakePicture(3, 3, 3);
    WriteText(dir / "img.kqr", Bytes(picture));
    // CRLF line endings are accepted, and the width and height lines are missing.
    WriteText(dir / "inparam.txt", "img.kqr\r\n3\r\n");
    const ChildResult run = RunOstrevo(dir);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, Proceed("img.kqr") + ProgressLines(3) + "Done\nCompression finished\n");
    EXPECT_FALSE(fs::exists(dir / "img.kqr"));
    const DecodedImage decoded = DecodeJp2((dir / "img.ecw").string());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 3u);
    EXPECT_EQ(decoded.height, 3u);
    EXPECT_EQ(decoded.bands, 3u);
}

}  // namespace quilvane::test
