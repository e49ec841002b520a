// Runs the built lindorra in a scratch directory and checks its console output
// byte for byte, its exit code and the files it leaves.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/tiff_images.h"

namespace quilvane::test {
namespace {

namespace fs = std::filesystem;

// lindorra in dir; standard input holds `input`, or is closed when there is
// none; files it writes may grow to fileSizeLimit bytes (0: no limit).
ChildResult RunLindorra(const fs::path& dir, std::optional<std::string> input = std::nullopt,
                        rlim_t fileSizeLimit = 0) {
    return quilvane::test::RunConverter(LINDORRA_PATH, dir, std::move(input), fileSizeLimit);
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string kStart = "Write tags...\nWrite rows...\n";
const std::string kFinished = "Convertation finished\n";
const std::string kPrompt = "\nPress ENTER to exit\n";

// Pixel bytes that differ from row to row and sample to sample.
std::string Pattern(std::size_t bytes) {
    std::string s(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) s[i] = static_cast<char>((i * 7 + i / 13) & 0xFF);
    return s;
}

std::string Progress(unsigned from, unsigned to) {
    std::string s;
    for (unsigned p = from; p <= to; ++p) s += std::to_string(p) + "% done\r";
    return s;
}

std::string Params(const std::string& path, long long samples, long long width, long long height) {
    return path + "\n" + std::to_string(samples) + "\n" + std::to_string(width) + "\n" +
           std::to_string(height) + "\n";
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// The file a plain loop of one TIFFWriteScanline per row writes with the
// output profile; lindorra's buffering must not change a byte of it.
std::string PlainScanlineTiff(const fs::path& path, const std::string& raw, int samples, int width,
                              int height) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return std::string();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 1 ? 1 : 2);
    const std::size_t rowBytes = std::size_t(samples) * width;
    std::string row;
    for (int r = 0; r < height; ++r) {
        row = raw.substr(r * rowBytes, rowBytes);
        TIFFWriteScanline(tiff, row.data(), uint32_t(r), 0);
    }
    TIFFClose(tiff);
    return ReadFile(path);
}

// --- Runs that fail: message, prompt, exit code 1, raw row file untouched.

struct FailureCase {
    const char* name;
    std::string inparam;  // not written when empty; "{dir}" is the scratch directory
    std::string rawName;  // raw row file to create, none when empty
    std::size_t rawBytes;
    std::vector<std::string> dirs;  // directories to create first
    std::string expectedOut;        // "{dir}" as above
    bool tiffLeft;                  // a TIFF "img.tif" stays as a file
};

const FailureCase kFailureCases[] = {
    {"no_parameter_file", "", "img.kqr", 8, {}, "Open file error: {dir}/inparam.txt" + kPrompt, false},
    {"parameter_file_unreadable",
     "",
     "img.kqr",
     8,
     {"inparam.txt"},
     "Open file error: {dir}/inparam.txt" + kPrompt,
     false},
    {"no_kqr_in_path",
     Params("img.raw", 1, 4, 2),
     "img.raw",
     8,
     {},
     "Error in parameters input file" + kPrompt,
     false},
    {"upper_case_extension",
     Params("img.KQR", 1, 4, 2),
     "img.KQR",
     8,
     {},
     "Error in parameters input file" + kPrompt,
     false},
    {"raw_missing", Params("img.kqr", 1, 4, 2), "", 0, {}, "Can't read input raster file" + kPrompt, false},
    {"raw_is_directory",
     Params("img.kqr", 1, 4, 0),
     "",
     0,
     {"img.kqr"},
     "Can't read input raster file" + kPrompt,
     false},
    {"tiff_not_created",
     Params("img.kqr", 1, 4, 2),
     "img.kqr",
     8,
     {"img.tif"},
     "Can't create output TIFF file" + kPrompt,
     false},
    {"samples_2",
     Params("img.kqr", 2, 4, 2),
     "img.kqr",
     16,
     {},
     "Write tags...\nIncorrect input data" + kPrompt,
     true},
    {"samples_4",
     Params("img.kqr", 4, 4, 2),
     "img.kqr",
     32,
     {},
     "Write tags...\nIncorrect input data" + kPrompt,
     true},
    {"samples_0",
     Params("img.kqr", 0, 4, 2),
     "img.kqr",
     8,
     {},
     "Write tags...\nIncorrect input data" + kPrompt,
     true},
    {"width_0",
     Params("img.kqr", 1, 0, 2),
     "img.kqr",
     8,
     {},
     "Write tags...\nIncorrect input data" + kPrompt,
     true},
    {"width_negative",
     Params("img.kqr", 3, -4, 2),
     "img.kqr",
     8,
     {},
     "Write tags...\nIncorrect input data" + kPrompt,
     true},
    {"height_negative",
     Params("img.kqr", 1, 4, -1),
     "img.kqr",
     8,
     {},
     "Write tags...\nIncorrect input data" + kPrompt,
     true},
    {"row_too_large",
     Params("img.kqr", 3, INT_MAX, 1),
     "img.kqr",
     8,
     {},
     "Write tags...\nIncorrect input data" + kPrompt,
     true},
    {"raw_short_by_rows",
     Params("img.kqr", 1, 4, 3),
     "img.kqr",
     8,
     {},
     kStart + Progress(50, 50) + Progress(100, 100) + "Can't read input raster file" + kPrompt,
     true},
    {"raw_short_inside_row",
     Params("img.kqr", 3, 4, 2),
     "img.kqr",
     20,
     {},
     kStart + Progress(100, 100) + "Can't read input raster file" + kPrompt,
     true},
    // Rows are read in runs of about a megabyte; the end falls in a later run.
    {"raw_short_across_runs",
     Params("img.kqr", 1, 1000, 2100),
     "img.kqr",
     2099 * 1000 + 500,
     {},
     kStart + Progress(1, 100) + "Can't read input raster file" + kPrompt,
     true},
    {"raw_empty_one_row",
     Params("img.kqr", 1, 4, 1),
     "img.kqr",
     0,
     {},
     kStart + Progress(100, 100) + "Can't read input raster file" + kPrompt,
     true},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LindorraFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LindorraFailure, ReportsAndKeepsRawFile) {
    const FailureCase& c = GetParam();
    TempDir dir;
    const std::string dirText = fs::canonical(dir.Path()).string();
    for (const std::string& d : c.dirs) fs::create_directory(dir.Path() / d);
    std::string rawBytes = Pattern(c.rawBytes);
    if (!c.rawName.empty()) WriteFile(dir.Path() / c.rawName, rawBytes);
    std::string inparam = c.inparam;
    ReplaceAll(inparam, "{dir}", dirText);
    if (!inparam.empty()) WriteFile(dir.Path() / "inparam.txt", inparam);

    const ChildResult run = RunLindorra(dir.Path(), "\n");

    std::string expected = c.expectedOut;
    ReplaceAll(expected, "{dir}", dirText);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 1);
    if (!c.rawName.empty()) {
        EXPECT_EQ(ReadFile(dir.Path() / c.rawName), rawBytes);
    }
    for (const std::string& d : c.dirs) {
        EXPECT_TRUE(fs::is_directory(dir.Path() / d));
    }
    EXPECT_EQ(fs::is_regular_file(dir.Path() / "img.tif"), c.tiffLeft);
    if (!inparam.empty()) {
        EXPECT_EQ(ReadFile(dir.Path() / "inparam.txt"), inparam);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, LindorraFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Runs that finish: TIFF with the output profile and the raw rows, raw
// row file deleted, no wait for a key.

struct SuccessCase {
    const char* name;
    int samples, width, height;
    std::size_t extraRawBytes;  // beyond what the rows need; ignored
    std::string progress;
};

const SuccessCase kSuccessCases[] = {
    {"grey_one_row", 1, 5, 1, 0, Progress(100, 100)},
    {"rgb_three_rows", 3, 4, 3, 0, Progress(50, 50) + Progress(100, 100)},
    {"grey_101_rows", 1, 3, 101, 0, Progress(1, 100)},
    {"rgb_raw_longer_than_needed", 3, 2, 2, 7, Progress(100, 100)},
    // Rows larger than a run of rows, and runs of many rows with a shorter
    // last one.
    {"grey_wide_rows", 1, 1100001, 3, 0, Progress(50, 50) + Progress(100, 100)},
    {"rgb_several_runs", 3, 1000, 1001, 0, Progress(1, 100)},
    {"grey_whole_runs_only", 1, 1024, 2048, 0, Progress(1, 100)},
};

void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.name; }

class LindorraSuccess : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(LindorraSuccess, WritesProfileTiffAndDeletesRaw) {
    const SuccessCase& c = GetParam();
    TempDir dir;
    const std::size_t imageBytes = std::size_t(c.samples) * c.width * c.height;
    const std::string raw = Pattern(imageBytes + c.extraRawBytes);
    WriteFile(dir.Path() / "img.kqr", raw);
    WriteFile(dir.Path() / "inparam.txt", Params("img.kqr", c.samples, c.width, c.height));

    const ChildResult run = RunLindorra(dir.Path());  // stdin closed

    EXPECT_EQ(run.out, kStart + c.progress + kFinished);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(fs::exists(dir.Path() / "img.kqr"));
    const TiffImage tiff = ReadTiff(dir.Path() / "img.tif");
    ASSERT_TRUE(tiff.readable);
    EXPECT_EQ(tiff.width, uint32_t(c.width));
    EXPECT_EQ(tiff.height, uint32_t(c.height));
    EXPECT_EQ(tiff.samples, c.samples);
    EXPECT_EQ(tiff.bits, 8);
    EXPECT_EQ(tiff.photometric, c.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    EXPECT_EQ(tiff.planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(tiff.compression, COMPRESSION_NONE);
    EXPECT_EQ(tiff.orientation, ORIENTATION_TOPLEFT);
    EXPECT_TRUE(Text(tiff.pixels) == raw.substr(0, imageBytes));
    // The eight profile tags plus the strip tags libtiff adds by itself.
    const std::vector<uint16_t> expectedTags = {256, 257, 258, 259, 262, 273, 274, 277, 279, 284};
    EXPECT_EQ(DirectoryTags(dir.Path() / "img.tif"), expectedTags);
    EXPECT_TRUE(ReadFile(dir.Path() / "img.tif") ==
                PlainScanlineTiff(dir.Path() / "plain.tif", raw, c.samples, c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(Runs, LindorraSuccess, ::testing::ValuesIn(kSuccessCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LindorraEdge, HeightZeroWritesNoRowAndFinishes) {
    TempDir dir;
    WriteFile(dir.Path() / "img.kqr", "");
    WriteFile(dir.Path() / "inparam.txt", Params("img.kqr", 1, 5, 0));
    const ChildResult run = RunLindorra(dir.Path());
    EXPECT_EQ(run.out, kStart + kFinished);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(fs::exists(dir.Path() / "img.kqr"));
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / "img.tif"));
}

// --- Where the names come from: the first ".kqr" of line 1 cuts it.

struct NameCase {
    const char* name;
    std::string line1;  // "{dir}" is the scratch directory
    std::string rawName, tiffName;
};

const NameCase kNameCases[] = {
    {"plain", "img.kqr", "img.kqr", "img.tif"},
    {"text_after_extension", "img.kqr.old", "img.kqr", "img.tif"},
    {"kqr_twice_cuts_at_first", "a.kqr.d/img.kqr", "a.kqr", "a.tif"},
    {"subdirectory", "sub/img.kqr", "sub/img.kqr", "sub/img.tif"},
    {"absolute", "{dir}/sub/img.kqr", "sub/img.kqr", "sub/img.tif"},
    {"crlf_and_trailing_text", "img.kqr \r", "img.kqr", "img.tif"},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class LindorraNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(LindorraNames, TiffBesideRawFile) {
    const NameCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir.Path() / "sub");
    const std::string raw = Pattern(6);
    WriteFile(dir.Path() / c.rawName, raw);
    std::string line1 = c.line1;
    ReplaceAll(line1, "{dir}", fs::canonical(dir.Path()).string());
    WriteFile(dir.Path() / "inparam.txt", Params(line1, 3, 2, 1));

    const ChildResult run = RunLindorra(dir.Path());

    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_FALSE(fs::exists(dir.Path() / c.rawName));
    EXPECT_EQ(Text(ReadTiff(dir.Path() / c.tiffName).pixels), raw);
}

INSTANTIATE_TEST_SUITE_P(Runs, LindorraNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The TIFF cannot be written in full: the file system refuses bytes past
// a size limit, so the raw row file must survive.

TEST(LindorraWriteFailure, RowWriteRefused) {
    TempDir dir;
    const int width = 1024, height = 400;  // 1.2 MB: rows reach the file while converting
    const std::string raw = Pattern(std::size_t(3) * width * height);
    WriteFile(dir.Path() / "img.kqr", raw);
    WriteFile(dir.Path() / "inparam.txt", Params("img.kqr", 3, width, height));
    const ChildResult run = RunLindorra(dir.Path(), std::nullopt, 64 * 1024);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.rfind(kStart, 0), 0u) << run.out;
    const std::string tail = "Error write TIFF rows" + kPrompt;
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    EXPECT_EQ(run.out.find("100% done"), std::string::npos);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReadFile(dir.Path() / "img.kqr") == raw);
}

TEST(LindorraWriteFailure, DirectoryWriteRefusedAtTheEnd) {
    TempDir dir;
    const std::string raw = Pattern(12);
    WriteFile(dir.Path() / "img.kqr", raw);
    WriteFile(dir.Path() / "inparam.txt", Params("img.kqr", 1, 4, 3));
    // Header and pixels fit, the directory does not.
    const ChildResult run = RunLindorra(dir.Path(), std::nullopt, 8 + 12);
    EXPECT_EQ(run.out, kStart + Progress(50, 50) + Progress(100, 100) + "Error write TIFF rows" + kPrompt);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir.Path() / "img.kqr"), raw);
}

}  // namespace
}  // namespace quilvane::test
