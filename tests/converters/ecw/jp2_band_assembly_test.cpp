// One JP2 from bands coded apart (each a bare code stream of its rows of
// tiles) against the same image coded whole by the same coder: the tiles in
// place, decodable by OpenJPEG, and the size and quality within what rate
// control allows (per tile for the classic coder; per band for the
// high-throughput one, which steers each band to the ratio on its own).
#include "ncs_ecw/jp2_band_assembly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "jp2_test_support.h"
#include "ncs_ecw/ht_geometry.h"
#include "ncs_ecw/jp2_strip_encoder.h"
#include "ncs_ecw/tile_layout.h"
#ifdef QUILVANE_HAVE_OPENJPH
#include "ncs_ecw/ht_strip_encoder.h"
#endif

namespace quilvane::test {
namespace {

enum class Coder { Classic, HighThroughput };

std::unique_ptr<StripEncoder> MakeEncoder(Coder coder) {
#ifdef QUILVANE_HAVE_OPENJPH
    if (coder == Coder::HighThroughput) return std::make_unique<HtStripEncoder>();
#endif
    (void)coder;
    return std::make_unique<Jp2StripEncoder>();
}

// Codes rows [first, first + rows) of `pixels` (interleaved) with `settings`
// into `path`; the whole image when first is 0 and rows its height.
bool Encode(const std::string& path, const std::vector<uint8_t>& pixels, Jp2EncodeSettings settings,
            uint32_t first, uint32_t rows, bool bare, Coder coder = Coder::Classic) {
    settings.fullHeight = settings.height;
    settings.height = rows;
    settings.firstRow = first;
    settings.codestreamOnly = bare;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const std::unique_ptr<StripEncoder> made = MakeEncoder(coder);
    StripEncoder& encoder = *made;
    bool ok = encoder.Start(out, settings);
    for (uint32_t strip = 0; ok && strip < encoder.StripCount(); ++strip) {
        const uint32_t top = first + encoder.StripTop(strip);
        for (uint32_t row = 0; row < encoder.StripHeight(strip); ++row)
            for (uint32_t band = 0; band < settings.bands; ++band) {
                uint8_t* to = encoder.StripRow(0, band, row);
                for (uint32_t x = 0; x < settings.width; ++x)
                    to[x] = pixels[((size_t(top) + row) * settings.width + x) * settings.bands + band];
            }
        ok = encoder.WriteStrip(strip, 0);
    }
    ok = ok && encoder.Finish();
    EXPECT_EQ(encoder.Error(), "");
    return std::fclose(out) == 0 && ok;
}

uint32_t TileHeight(Coder coder, uint32_t width, uint32_t height, uint32_t bands) {
    return coder == Coder::HighThroughput ? ChooseHtGeometry(width, height, bands).tileHeight
                                          : ChooseTileLayout(width, height, bands).tileSize;
}

TEST(Jp2Bands, AssembledFromBandsDecodesAsTheImageCodedWhole) {
    struct Case {
        const char* name;
        Coder coder;
        uint32_t width, height, bands;
        std::vector<uint32_t> cuts;  // rows of tiles where the bands after the first begin
    };
    std::vector<Case> cases = {
        {"RGB, three bands, the last short", Coder::Classic, 1300, 1400, 3, {1, 2}},
        {"grey, one band", Coder::Classic, 900, 700, 1, {}},
        {"grey, a last band of a few rows", Coder::Classic, 700, 1030, 1, {2}},
    };
#ifdef QUILVANE_HAVE_OPENJPH
    // 1030 rows make the high-throughput coder's tiles 480 high (a last row
    // of 6 would garble), so its last band here is 70 rows.
    for (const Case& c : std::vector<Case>(cases)) {
        cases.push_back(c);
        cases.back().coder = Coder::HighThroughput;
    }
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.coder == Coder::HighThroughput ? "fast: " : "") + c.name);
        TempDir dir;
        const std::vector<uint8_t> pixels = MakeTerrain(c.width, c.height, c.bands);
        Jp2EncodeSettings settings;
        settings.width = c.width;
        settings.height = c.height;
        settings.bands = c.bands;
        settings.rgb = c.bands == 3;
        settings.threads = 0;
        const std::string whole = dir.File("whole.jp2"), assembled = dir.File("bands.jp2");
        ASSERT_TRUE(Encode(whole, pixels, settings, 0, c.height, false, c.coder));
        std::vector<std::string> bands;
        std::vector<uint32_t> firsts{0};
        for (uint32_t cut : c.cuts) firsts.push_back(cut * TileHeight(c.coder, c.width, c.height, c.bands));
        for (size_t i = 0; i < firsts.size(); ++i) {
            const uint32_t end = i + 1 < firsts.size() ? firsts[i + 1] : c.height;
            bands.push_back(dir.File("band-" + std::to_string(i) + ".j2k"));
            ASSERT_TRUE(Encode(bands.back(), pixels, settings, firsts[i], end - firsts[i], true, c.coder));
        }
        std::string error;
        ASSERT_TRUE(AssembleJp2FromBands(assembled, settings, bands, &error)) << error;

        const DecodedImage a = DecodeJp2(whole), b = DecodeJp2(assembled);
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.height, c.height);
        EXPECT_EQ(b.bands, c.bands);
        EXPECT_EQ(b.colorSpace, a.colorSpace);
        const CodingParams pa = ReadCodingParams(whole), pb = ReadCodingParams(assembled);
        EXPECT_EQ(pb.tileWidth, pa.tileWidth);
        EXPECT_EQ(pb.tileHeight, pa.tileHeight);
        EXPECT_EQ(pb.mct, pa.mct);
        if (c.coder == Coder::HighThroughput) {
            // Each band meets the ratio on its own: the whole within 10 % of
            // it, and the quality close to the image steered as one.
            const double raw = double(c.width) * c.height * c.bands;
            EXPECT_NEAR(raw / double(FileSize(assembled)), 10.0, 1.0);
            EXPECT_NEAR(Psnr(b, pixels), Psnr(a, pixels), 0.3);
            continue;
        }
        // Rate control is per tile, from a budget less the headers before
        // the tiles shared out among them: a band's own header, over its few
        // tiles, takes up to some tens of bytes more from each (most in the
        // two-tile band here), so its tiles may stop a pass sooner.
        const double ratio = double(FileSize(assembled)) / double(FileSize(whole));
        EXPECT_NEAR(ratio, 1.0, 0.01);
        EXPECT_NEAR(Psnr(b, pixels), Psnr(a, pixels), 0.1);
        const uint32_t tile = pa.tileWidth;
        for (uint32_t top = 0; top < c.height; top += tile)
            EXPECT_GT(BandPsnr(b, pixels, top, tile), BandPsnr(a, pixels, top, tile) - 0.5) << "row " << top;
    }
}

TEST(Jp2Bands, CodeStreamsOfAnotherImageAreRefused) {
    TempDir dir;
    const std::vector<uint8_t> pixels = MakeTerrain(600, 600, 1);
    Jp2EncodeSettings settings;
    settings.width = 600;
    settings.height = 600;
    settings.bands = 1;
    const std::string band = dir.File("band.j2k");
    ASSERT_TRUE(Encode(band, pixels, settings, 0, 600, true));
    std::FILE* junk = std::fopen(dir.File("junk.j2k").c_str(), "wb");
    ASSERT_NE(junk, nullptr);
    std::fputs("not a code stream", junk);
    std::fclose(junk);
    Jp2EncodeSettings wider = settings, rgb = settings;
    wider.width = 700;
    rgb.bands = 3;
    rgb.rgb = true;
    struct Case {
        const char* name;
        Jp2EncodeSettings image;
        std::vector<std::string> bands;
        const char* said;
    };
    // Two bands of 1200 rows (tiles 512 high).
    Jp2EncodeSettings taller = settings;
    taller.height = 1200;
    const std::vector<uint8_t> tall = MakeTerrain(600, 1200, 1);
    const std::string top = dir.File("top.j2k"), bottom = dir.File("bottom.j2k");
    ASSERT_TRUE(Encode(top, tall, taller, 0, 512, true));
    ASSERT_TRUE(Encode(bottom, tall, taller, 512, 688, true));
    std::vector<Case> cases = {
        {"another width", wider, {band}, "not a band of this image"},
        {"another number of bands", rgb, {band}, "not a band of this image"},
        {"not a code stream", settings, {dir.File("junk.j2k")}, "no start of code stream"},
        {"missing", settings, {dir.File("none.j2k")}, "No such file or directory"},
        {"out of order", taller, {bottom, top}, "its rows do not follow the band before"},
        {"the last band missing", taller, {top}, "its rows do not follow the band before"},
    };
#ifdef QUILVANE_HAVE_OPENJPH
    const std::string fastBottom = dir.File("fast-bottom.j2k");
    ASSERT_EQ(ChooseHtGeometry(600, 1200, 1).tileHeight, 512u);
    ASSERT_TRUE(Encode(fastBottom, tall, taller, 512, 688, true, Coder::HighThroughput));
    cases.push_back({"bands of two coders", taller, {top, fastBottom}, "not coded as the first band"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::string out = dir.File("out.jp2");
        EXPECT_FALSE(AssembleJp2FromBands(out, c.image, c.bands, &error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_FALSE(std::ifstream(out).good());
    }
}

}  // namespace
}  // namespace quilvane::test
