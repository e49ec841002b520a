// Tests of the high-throughput path of our compression layer: images written
// with QUILVANE_JP2_CODER=HT decode with OpenJPEG to what went in, tile row
// by tile row, meet the target ratio, and stay close to the classic path's
// quality at the same size.
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "jp2_test_support.h"
#include "ncs_ecw/ht_tile_coder.h"
#include "ncs_ecw/ncs_file.h"

namespace quilvane::test {

namespace {

// One test image; samples holds band b of pixel (x, y) at (y * width + x) * bands + b.
struct Image {
    uint32_t width = 0, height = 0, bands = 0;
    std::vector<uint8_t> samples;  // interleaved
};

// Read callback: the layer asks for one line at a time and gets one float row per band, spread out
// of the interleaved samples found through pClientData; it never reports failure.
bool ReadRow(NCSEcwCompressClient* client, uint32_t line, void** rows) {
    const auto* image = static_cast<const Image*>(client->pClientData);
    for (uint32_t b = 0; b < image->bands; ++b) {
        float* out = static_cast<float*>(rows[b]);
        for (uint32_t x = 0; x < image->width; ++x) {
            out[x] = image->samples[(size_t{line} * image->width + x) * image->bands + b];
        }
    }
    return true;
}

// Writes `image` through the layer with coder setting `coder` (null: unset);
// answers the code of Open, else of Write, else of Close.
NCSError Write(const Image& image, const std::string& path, const char* coder, float ratio = 10.0f,
               bool rgb = true) {
    const ScopedEnv setting("QUILVANE_JP2_CODER", coder);
    NCSEcwCompressClient client;
    std::memset(&client, 0, sizeof client);
    client.fTargetCompression = ratio;
    // One band is always coded as UINT8; with more bands, rgb chooses between RGB and MULTI.
    client.eCompressFormat = image.bands == 1 ? COMPRESS_UINT8 : rgb ? COMPRESS_RGB : COMPRESS_MULTI;
    client.nBlockSizeX = client.nBlockSizeY = 64;
    client.nInOutSizeX = image.width;
    client.nInOutSizeY = image.height;
    client.nInputBands = image.bands;
    client.pReadCallback = &ReadRow;
    client.pClientData = const_cast<Image*>(&image);
    NCSFileViewFileInfoEx info;
    std::memset(&info, 0, sizeof info);
    info.nSizeX = image.width;
    info.nSizeY = image.height;
    info.nBands = static_cast<uint16_t>(image.bands);
    // The ratio is truncated here, so 4.5 would become 4; the compress client above keeps the
    // exact float.
    info.nCompressionRate = static_cast<uint16_t>(ratio);
    // Float cells, to match the rows ReadRow writes.
    info.eCellType = NCSCT_IEEE4;
    CNCSFile file;
    file.SetFileInfo(info);
    const NCSError opened = file.Open(path.c_str(), false, true);
    if (opened != NCS_SUCCESS) return opened;
    file.SetCompressClient(&client);
    // Close runs even after a failed Write, and a Write error is answered before a Close error.
    const NCSError written = file.Write().GetErrorNumber();
    const NCSError closed = file.Close(true);
    return written != NCS_SUCCESS ? written : closed;
}

Image Picture(uint32_t w, uint32_t h, uint32_t bands) { return {w, h, bands, MakePicture(w, h, bands)}; }
Image Terrain(uint32_t w, uint32_t h, uint32_t bands) { return {w, h, bands, MakeTerrain(w, h, bands)}; }

// Reproducible noise: a linear congruential sequence from seed 7, keeping the top byte of each
// state.
Image Noise(uint32_t w, uint32_t h, uint32_t bands) {
    Image image{w, h, bands, std::vector<uint8_t>(size_t{w} * h * bands)};
    uint32_t state = 7;
    for (uint8_t& v : image.samples) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(state >> 24);
    }
    return image;
}

// The left half white, as a mosaic leaves what no source covers.
Image HalfUncovered(uint32_t w, uint32_t h, uint32_t bands) {
    Image image = Terrain(w, h, bands);
    for (uint32_t y = 0; y < h; ++y) {
        // Sets the first w / 2 pixels of row y, in all their bands, to 255.
        std::memset(image.samples.data() + size_t{y} * w * bands, 255, size_t{w / 2} * bands);
    }
    return image;
}

// Raw bytes per byte of file: 10 means the file is a tenth of the raw samples.
double Ratio(const Image& image, const std::string& path) {
    return double(image.samples.size()) / double(FileSize(path));
}

}  // namespace

struct HtRoundTripCase {
    const char* name;
    uint32_t width, height, bands;
    bool rgb;
    int colorSpace;
};

// Lets gtest show the case's name instead of its bytes.
void PrintTo(const HtRoundTripCase& c, std::ostream* os) { *os << c.name; }

class HtRoundTrip : public testing::TestWithParam<HtRoundTripCase> {};

TEST_P(HtRoundTrip, DecodesEveryTileRowCloseToInput) {
    const HtRoundTripCase& c = GetParam();
    const Image image = Terrain(c.width, c.height, c.bands);
    TempDir dir;
    const std::string path = dir.File("ht.ecw");
    ASSERT_EQ(Write(image, path, "HT", 10.0f, c.rgb), NCS_SUCCESS);

    const DecodedImage decoded = DecodeJp2(path);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.bands, c.bands);
    EXPECT_EQ(decoded.colorSpace, c.colorSpace);
    const CodingParams coding = ReadCodingParams(path);
    ASSERT_TRUE(coding.ok);
    EXPECT_EQ(coding.blockStyle & 0x40, 0x40u);  // high-throughput code-blocks
    EXPECT_EQ(coding.layers, 1u);
    EXPECT_EQ(coding.log2BlockWidth, 6u);
    EXPECT_EQ(coding.wavelet, 0u);
    // The component transform is expected only for three bands coded as RGB; three_bands_no_rgb
    // gets none.
    EXPECT_EQ(coding.mct, c.rgb && c.bands == 3 ? 1u : 0u);
    EXPECT_EQ(coding.tileWidth, 512u);
    // Every band of 16 rows on its own, so a garbled short tile row shows.
    if (uint64_t{c.width} * c.height >= 10000) {
        for (uint32_t top = 0; top < c.height; top += 16) {
            EXPECT_GT(BandPsnr(decoded, image.samples, top, 16), 30.0) << "rows from " << top;
        }
        EXPECT_NEAR(Ratio(image, path), 10.0, 0.5);
    }
}

// With 512-wide tiles, 1100 columns give tiles of 512, 512 and 76, and 1030 columns give 512, 512
// and 6.
INSTANTIATE_TEST_SUITE_P(Ht, HtRoundTrip,
                         testing::Values(
                             // Tiles across and down, with short edge tiles.
                             HtRoundTripCase{"grey_tiles", 1100, 600, 1, false, OPJ_CLRSPC_GRAY},
                             HtRoundTripCase{"rgb_tiles", 1030, 1100, 3, true, OPJ_CLRSPC_SRGB},
                             // Last tile rows that OpenJPH 0.9 would garble at full height.
                             HtRoundTripCase{"rgb_short_last_row", 600, 530, 3, true, OPJ_CLRSPC_SRGB},
                             HtRoundTripCase{"grey_one_line_last_row", 700, 513, 1, false, OPJ_CLRSPC_GRAY},
                             // Below one tile, and below the wavelet's full depth.
                             HtRoundTripCase{"rgb_below_a_tile", 300, 200, 3, true, OPJ_CLRSPC_SRGB},
                             HtRoundTripCase{"grey_low", 1000, 20, 1, false, OPJ_CLRSPC_GRAY},
                             HtRoundTripCase{"rgb_two_lines", 900, 2, 3, true, OPJ_CLRSPC_SRGB},
                             HtRoundTripCase{"one_pixel", 1, 1, 1, false, OPJ_CLRSPC_GRAY},
                             HtRoundTripCase{"one_column", 1, 1300, 3, true, OPJ_CLRSPC_SRGB},
                             HtRoundTripCase{"odd_narrow", 37, 1111, 1, false, OPJ_CLRSPC_GRAY},
                             // Bands without colour.
                             HtRoundTripCase{"two_bands", 300, 200, 2, true, OPJ_CLRSPC_UNKNOWN},
                             HtRoundTripCase{"three_bands_no_rgb", 200, 150, 3, false, OPJ_CLRSPC_UNKNOWN},
                             HtRoundTripCase{"four_bands", 200, 150, 4, true, OPJ_CLRSPC_UNKNOWN}),
                         [](const testing::TestParamInfo<HtRoundTripCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(HtLayer, MeetsTheTargetRatio) {
    const struct {
        const char* name;
        Image image;
        std::vector<float> targets;
    } images[] = {
        {"terrain rgb", Terrain(1100, 1100, 3), {5.0f, 10.0f, 20.0f}},
        {"terrain grey", Terrain(1500, 1200, 1), {5.0f, 10.0f, 20.0f}},
        {"picture rgb", Picture(1100, 600, 3), {5.0f, 10.0f, 20.0f}},
        // The coarsest step leaves pure noise at about 12:1.
        {"noise grey", Noise(800, 700, 1), {4.0f, 10.0f}},
        {"half uncovered rgb", HalfUncovered(1100, 1100, 3), {5.0f, 10.0f, 20.0f}},
        {"below a tile", Terrain(300, 200, 3), {10.0f}},
    };
    for (const auto& entry : images) {
        for (const float target : entry.targets) {
            TempDir dir;
            const std::string path = dir.File("ratio.ecw");
            // A fresh directory per target, so each file's size is measured on its own.
            ASSERT_EQ(Write(entry.image, path, "HT", target), NCS_SUCCESS) << entry.name;
            // Promised: within 10%; the steering aims much closer.
            EXPECT_NEAR(Ratio(entry.image, path) / target, 1.0, 0.05) << entry.name << " at " << target;
        }
    }
}

TEST(HtLayer, QualityCloseToTheClassicPathAtTheSameSize) {
    // Each image is written both ways at the default ratio of 10.
    for (const Image& image : {Terrain(1100, 1100, 3), Terrain(1500, 1100, 1), Picture(1100, 1100, 3)}) {
        TempDir dir;
        const std::string classic = dir.File("classic.ecw");
        const std::string fast = dir.File("fast.ecw");
        ASSERT_EQ(Write(image, classic, "CLASSIC"), NCS_SUCCESS);
        ASSERT_EQ(Write(image, fast, "HT"), NCS_SUCCESS);
        // The classic path sets no block-style flags at all.
        EXPECT_EQ(ReadCodingParams(classic).blockStyle, 0u);
        const double classicPsnr = Psnr(DecodeJp2(classic), image.samples);
        const double fastPsnr = Psnr(DecodeJp2(fast), image.samples);
        std::printf("%ux%u x%u  classic %.2f dB ratio %.2f   fast %.2f dB ratio %.2f\n", image.width,
                    image.height, image.bands, classicPsnr, Ratio(image, classic), fastPsnr,
                    Ratio(image, fast));
        // Sizes must be within 5% of each other, so the PSNR comparison below is made at about the
        // same size.
        EXPECT_NEAR(Ratio(image, fast) / Ratio(image, classic), 1.0, 0.05);
        EXPECT_GT(fastPsnr, classicPsnr - 1.5);
    }
}

TEST(HtLayer, UnknownCoderIsRefusedAtOpen) {
    TempDir dir;
    const std::string path = dir.File("refused.ecw");
    // An unknown setting is refused by Open, before any file is made.
    EXPECT_EQ(Write(Picture(20, 20, 1), path, "FASTEST"), NCS_NOT_SUPPORTED);
    EXPECT_FALSE(Exists(path));
}

TEST(HtLayer, EveryKindOfCoderFailureHasAReason) {
    // OpenJPH throws bare strings where it runs out of memory; they must end
    // as a failure with a reason, not escape a coding thread.
    const struct {
        std::function<void()> fail;
        const char* reason;
    } cases[] = {
        {[] { throw "malloc failed"; }, "block coder: malloc failed"},
        {[] { throw static_cast<const char*>(nullptr); }, "block coder: failed"},
        {[] { throw std::bad_alloc(); }, "out of memory"},
        {[] { throw std::runtime_error("block coder: bad tile"); }, "block coder: bad tile"},
        {[] { throw 42; }, "block coder failed"},
    };
    for (const auto& c : cases) {
        std::string reason;
        try {
            c.fail();
        } catch (...) {
            // Called inside catch (...), it turns the exception in flight into a reason: a C
            // string gets the "block coder: " prefix, a null one becomes "block coder: failed",
            // bad_alloc gives "out of memory", a runtime_error keeps its what(), and an int gives
            // "block coder failed".
            reason = CoderFailureReason();
        }
        EXPECT_EQ(reason, c.reason);
    }
}

}  // namespace quilvane::test
