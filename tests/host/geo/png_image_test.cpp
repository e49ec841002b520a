// The report page's images, read back from a file by GDAL, hold exactly the
// pixels given, in every sample layout the page uses.
#include "geo/png_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/gdal_images.h"
#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

TEST(EncodePng, DecodesToThePixelsGivenInEveryLayout) {
    const TempDir dir;
    // A fixed seed makes the noise cases produce the same bytes on every run.
    std::mt19937 random(7);
    const struct {
        int width, height, channels;
        bool noise;
    } cases[] = {{1, 1, 1, false}, {13, 7, 1, true},   {29, 17, 2, true}, {300, 200, 3, false},
                 {64, 3, 3, true}, {120, 90, 4, true}, {7, 300, 4, false}};
    for (const auto& c : cases) {
        // Casting to size_t before multiplying keeps the byte count from overflowing int.
        // Patterned cases get (k*7 + row*3) & 0xFF, so at width 300 byte 301 is (2107+3)&255 = 62.
        std::vector<uint8_t> pixels(size_t(c.width) * size_t(c.height) * size_t(c.channels));
        for (size_t k = 0; k < pixels.size(); ++k)
            pixels[k] = c.noise ? uint8_t(random()) : uint8_t((k * 7 + k / size_t(c.width) * 3) & 0xFF);
        const Result<std::string> png = host::EncodePng(c.width, c.height, c.channels, pixels.data());
        ASSERT_TRUE(png.ok()) << png.status().message();
        // Each case overwrites the same file name in the one temporary folder.
        const GdalImage decoded = ReadWithGdal(dir.Write("image.png", *png));
        ASSERT_TRUE(decoded.readable) << c.width << "x" << c.height << "x" << c.channels;
        EXPECT_EQ(decoded.driver, "PNG");
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        EXPECT_EQ(decoded.bands, c.channels);
        // Byte-for-byte equality requires the encoding to be lossless.
        EXPECT_EQ(decoded.pixels, pixels) << c.width << "x" << c.height << "x" << c.channels;
    }
}

TEST(EncodePng, RefusesSizesItCannotHold) {
    const uint8_t pixel[4] = {};
    // Refused cases: zero width or height, a channel count outside one to four, and a width of
    // 2^24.
    for (const auto& [w, h, ch] : {std::tuple{0, 1, 1}, {1, 0, 3}, {1, 1, 5}, {1, 1, 0}, {1 << 24, 1, 3}})
        EXPECT_FALSE(host::EncodePng(w, h, ch, pixel).ok()) << w << "x" << h << "x" << ch;
}

}  // namespace
}  // namespace quilvane::test
