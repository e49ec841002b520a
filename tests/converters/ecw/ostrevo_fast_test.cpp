// Runs the built ostrevo with QUILVANE_JP2_CODER=HT and reads what it wrote
// with two independent readers: OpenJPEG's opj_decompress and GDAL, which
// must recognise the .ecw file by its content and decode the same pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "jp2_test_support.h"
#include "support/child_process.h"

namespace quilvane::test {

namespace fs = std::filesystem;

namespace {

std::string Params(const std::string& raw, uint32_t samples, uint32_t width, uint32_t height) {
    return raw + "\n" + std::to_string(samples) + "\n" + std::to_string(width) + "\n" +
           std::to_string(height) + "\n";
}

int Run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Band-sequential samples as GDAL decodes them (ENVI with separate planes),
// of the whole image or of the window `window` ("-srcwin x y w h").
std::string DecodeWithGdal(const fs::path& image, const fs::path& dir, const std::string& window = "") {
    const fs::path out = dir / "gdal.raw";
    if (Run(std::string(GDAL_TRANSLATE_PROGRAM) + " -q -of ENVI -co INTERLEAVE=BSQ " + window + " " +
            Quoted(image) + " " + Quoted(out)) != 0) {
        return "";
    }
    return ReadFile(out.string());
}

// Band-sequential samples as opj_decompress decodes them; it picks the
// format by extension, so it reads the file under a .jp2 name.
std::string DecodeWithOpj(const fs::path& image, const fs::path& dir) {
    const fs::path alias = dir / "alias.jp2";
    const fs::path out = dir / "opj.raw";
    fs::copy_file(image, alias, fs::copy_options::overwrite_existing);
    const int status =
        Run(std::string(OPJ_DECOMPRESS_PROGRAM) + " -quiet -i " + Quoted(alias) + " -o " + Quoted(out));
    fs::remove(alias);
    return status == 0 ? ReadFile(out.string()) : "";
}

std::string GdalInfo(const fs::path& image, const fs::path& dir) {
    const fs::path out = dir / "info.txt";
    std::system(
        (std::string(GDALINFO_PROGRAM) + " " + Quoted(image) + " > " + Quoted(out) + " 2>&1").c_str());
    return ReadFile(out.string());
}

}  // namespace

struct FastCase {
    const char* name;
    uint32_t samples, width, height;
    bool lastTileOnly = false;  // GDAL decodes only the last tile (of a one-line image)
};

void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }

class OstrevoFast : public testing::TestWithParam<FastCase> {};

TEST_P(OstrevoFast, ImageReadsTheSameInOpenJpegAndGdal) {
    const FastCase& c = GetParam();
    const ScopedEnv fast("QUILVANE_JP2_CODER", "HT");
    TempDir scratch;
    const fs::path dir = scratch.Path();
    const std::vector<uint8_t> picture = MakeTerrain(c.width, c.height, c.samples);
    WriteFile((dir / "img.kqr").string(), std::string(picture.begin(), picture.end()));
    WriteFile((dir / "inparam.txt").string(), Params("img.kqr", c.samples, c.width, c.height));

    const ChildResult run = RunConverter(OSTREVO_PROGRAM, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.err, "");
    const fs::path image = dir / "img.ecw";
    ASSERT_TRUE(fs::exists(image));
    EXPECT_FALSE(fs::exists(dir / "img.kqr"));

    const std::string info = GdalInfo(image, dir);
    EXPECT_NE(info.find("Driver: JP2OpenJPEG"), std::string::npos) << info;
    EXPECT_NE(info.find("Size is " + std::to_string(c.width) + ", " + std::to_string(c.height)),
              std::string::npos)
        << info;

    const std::string opj = DecodeWithOpj(image, dir);
    const size_t bytes = size_t{c.width} * c.height * c.samples;
    ASSERT_EQ(opj.size(), bytes);
    if (c.lastTileOnly) {
        // GDAL decodes thousands of tiles slowly; its last tile must match.
        const uint32_t x = (c.width - 1) / 512 * 512;
        const std::string window =
            "-srcwin " + std::to_string(x) + " 0 " + std::to_string(c.width - x) + " 1";
        EXPECT_TRUE(DecodeWithGdal(image, dir, window) == opj.substr(x)) << "last tile";
        return;
    }
    const std::string gdal = DecodeWithGdal(image, dir);
    ASSERT_EQ(gdal.size(), bytes);
    EXPECT_TRUE(gdal == opj);

    // Against the input, a band of 16 rows at a time (a garbled tile row shows).
    DecodedImage decoded;
    decoded.width = c.width;
    decoded.height = c.height;
    decoded.bands = c.samples;
    for (uint32_t b = 0; b < c.samples; ++b) {
        const auto plane = gdal.begin() + long(size_t{b} * c.width * c.height);
        decoded.planes.emplace_back(plane, plane + long(size_t{c.width} * c.height));
    }
    if (uint64_t{c.width} * c.height >= 10000) {
        for (uint32_t top = 0; top < c.height; top += 16) {
            EXPECT_GT(BandPsnr(decoded, picture, top, 16), 28.0) << "rows from " << top;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ostrevo, OstrevoFast,
    testing::Values(FastCase{"grey_odd", 1, 1037, 563}, FastCase{"rgb_odd", 3, 777, 1045},
                    FastCase{"grey_below_a_tile", 1, 301, 17}, FastCase{"rgb_below_a_tile", 3, 123, 77},
                    FastCase{"rgb_one_pixel", 3, 1, 1},
                    // 1600 tiles, the most that 512-pixel tiles are used for.
                    FastCase{"largest_tile_count", 1, 1600 * 512, 1, true}),
    [](const testing::TestParamInfo<FastCase>& info) { return std::string(info.param.name); });

TEST(OstrevoFast, UnknownCoderFailsLikeAnyCompressionAndSaysWhy) {
    const ScopedEnv fast("QUILVANE_JP2_CODER", "turbo");
    TempDir scratch;
    const fs::path dir = scratch.Path();
    const std::string raw(40 * 30, 'x');
    WriteFile((dir / "img.kqr").string(), raw);
    WriteFile((dir / "inparam.txt").string(), Params("img.kqr", 1, 40, 30));
    const ChildResult run = RunConverter(OSTREVO_PROGRAM, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Proceed file: img.kqr, wait ...\nCompression failed!\nPress Enter to exit\n");
    EXPECT_EQ(run.err, "QUILVANE_JP2_CODER='turbo' is not a block coder (HT or CLASSIC)\n");
    EXPECT_EQ(ReadFile((dir / "img.kqr").string()), raw);
    EXPECT_FALSE(fs::exists(dir / "img.ecw"));
}

}  // namespace quilvane::test
