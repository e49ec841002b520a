// The output TIFF: exactly the profile's tags, an image larger than the write
// buffer read back whole, and refusals that leave a defined state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "output/output_line.h"
#include "output/output_tiff.h"
#include "output/raw_row_file.h"
#include "support/temp_dir.h"
#include "support/tiff_images.h"

namespace quilvane::test {
namespace {

// One sample layout under test: the samples per pixel given to Create and the photometric value
// the written file must then carry.
struct ProfileCase {
    const char* name;
    uint16_t samples;
    uint64_t photometric;
};

class OutputTiffProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(OutputTiffProfile, CarriesExactlyTheProfileTags) {
    TempDir dir;
    const std::string path = dir.File("out.tif");
    const uint32_t w = 5, h = 3;
    const uint16_t spp = GetParam().samples;
    OutputTiff tiff;
    ASSERT_TRUE(tiff.Create(path, w, h, spp).ok());
    std::vector<uint8_t> expected;
    for (uint32_t y = 0; y < h; ++y) {
        std::vector<uint8_t> line(size_t(w) * spp);
        // Each byte is y * 50 + k, wrapping at 256, so rows differ: in RGB row 2, byte 14 holds
        // 114; a row written at the wrong index shows up in the final pixel comparison.
        for (size_t k = 0; k < line.size(); ++k) line[k] = uint8_t(y * 50 + k);
        ASSERT_TRUE(tiff.WriteRow(line.data(), y).ok());
        expected.insert(expected.end(), line.begin(), line.end());
    }
    tiff.Close();
    EXPECT_FALSE(tiff.IsOpen());

    const TiffImage written = ReadTiff(path);
    ASSERT_TRUE(written.readable);
    EXPECT_EQ(written.width, w);
    EXPECT_EQ(written.height, h);
    EXPECT_EQ(written.bits, 8u);
    EXPECT_EQ(written.compression, 1u);
    EXPECT_EQ(written.photometric, GetParam().photometric);
    EXPECT_EQ(written.orientation, 1u);
    EXPECT_EQ(written.samples, spp);
    EXPECT_EQ(written.planar, 1u);
    // Beyond the profile only the strip tags that libtiff adds by itself.
    std::vector<uint16_t> tags = DirectoryTags(path);
    const std::vector<uint16_t> stripTags{273, 278, 279};
    // Removing the strip tags first keeps the check independent of how libtiff lays out strips, so
    // only the profile's own tags remain to compare.
    tags.erase(std::remove_if(tags.begin(), tags.end(),
                              [&](uint16_t t) {
                                  return std::find(stripTags.begin(), stripTags.end(), t) != stripTags.end();
                              }),
               tags.end());
    // Compared as a whole list, so any tag beyond the profile, or one missing, fails the test.
    EXPECT_EQ(tags, (std::vector<uint16_t>{256, 257, 258, 259, 262, 274, 277, 284}));
    EXPECT_EQ(written.pixels, expected);
}

// The lambda names each instance after its case, so the runs read as
// Samples/OutputTiffProfile.CarriesExactlyTheProfileTags/Grey and /Rgb.
INSTANTIATE_TEST_SUITE_P(Samples, OutputTiffProfile,
                         ::testing::Values(ProfileCase{"Grey", 1, 1}, ProfileCase{"Rgb", 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputTiff, ImageLargerThanTheWriteBufferReadsBackWhole) {
    TempDir dir;
    const std::string path = dir.File("big.tif");
    const uint32_t w = 3000, h = 400;  // 3.6 MB in its one strip
    OutputTiff tiff;
    ASSERT_TRUE(tiff.Create(path, w, h, 3).ok());
    std::vector<uint8_t> expected;
    std::vector<uint8_t> line(size_t(w) * 3);
    for (uint32_t y = 0; y < h; ++y) {
        // The bytes change with both column and row, so a row lost or repeated while the write
        // buffer is flushed would not compare equal.
        for (size_t k = 0; k < line.size(); ++k) line[k] = uint8_t(k * 7 + y * 3);
        ASSERT_TRUE(tiff.WriteRow(line.data(), y).ok()) << y;
        expected.insert(expected.end(), line.begin(), line.end());
    }
    tiff.Close();
    EXPECT_EQ(ReadTiff(path).pixels, expected);
}

TEST(OutputTiff, RefusalsLeaveADefinedState) {
    TempDir dir;
    OutputTiff tiff;
    // Samples of 0, 2 and 4 are each refused; only 1 and 3 are accepted in these tests.
    for (uint16_t spp : {0, 2, 4}) {
        SCOPED_TRACE(spp);
        const std::string path = dir.File("bad" + std::to_string(spp) + ".tif");
        EXPECT_FALSE(tiff.Create(path, 4, 4, spp).ok());
        EXPECT_FALSE(tiff.IsOpen());
        EXPECT_TRUE(std::filesystem::exists(path));  // left on disk as libtiff leaves it
    }
    // A path whose directory does not exist is refused.
    EXPECT_FALSE(tiff.Create(dir.File("no/such/dir/x.tif"), 4, 4, 1).ok());

    ASSERT_TRUE(tiff.Create(dir.File("a.tif"), 4, 2, 1).ok());
    EXPECT_FALSE(tiff.Create(dir.File("b.tif"), 4, 2, 1).ok());  // one at a time
    const std::vector<uint8_t> line(4, 9);
    // Row 2 is the first index at the height of 2.
    EXPECT_FALSE(tiff.WriteRow(line.data(), 2).ok());  // beyond the height: refused, still open
    EXPECT_TRUE(tiff.IsOpen());
    EXPECT_TRUE(tiff.WriteRow(line.data(), 0).ok());
    EXPECT_TRUE(tiff.WriteRow(line.data(), 1).ok());
    tiff.Close();
    // A second Close, with nothing open, is called to show it is harmless.
    tiff.Close();
    // Once closed, even a valid row index is refused.
    EXPECT_FALSE(tiff.WriteRow(line.data(), 0).ok());
    EXPECT_TRUE(tiff.Create(dir.File("b.tif"), 4, 2, 3).ok());  // accepted again once closed
}

}  // namespace
}  // namespace quilvane::test
