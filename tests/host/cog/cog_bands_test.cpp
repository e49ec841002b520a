// A COG made in bands against GDAL's COG driver on the same pixels: the
// bands' pyramids run here, in order, then the job's part. GDAL reads both
// files, and its validator judges the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cog/cog_plan.h"
#include "support/cog_validator.h"
#include "support/gdal_images.h"
#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

using host::CogBandPlan;
using host::CogSettings;
using host::LevelRows;
using host::Resampling;

struct Image {
    int width = 0, height = 0, samples = 1;
    std::vector<uint8_t> pixels;
    const uint8_t* Row(int y) const { return pixels.data() + size_t(y) * size_t(width) * size_t(samples); }
};

// Smooth where sheets are, noisy in places, and a white collar: what
// compresses like a mosaic and shows a misplaced pixel.
Image MakeImage(int width, int height, int samples, unsigned seed) {
    Image image{width, height, samples, std::vector<uint8_t>(size_t(width) * height * samples)};
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < samples; ++s) {
                uint8_t v = uint8_t((x * 3 + y * 5 + s * 70) / 4);
                if ((x / 37 + y / 23) % 3 == 0) v = uint8_t(random());
                if (x < 5 || y >= height - 3) v = 255;
                image.pixels[(size_t(y) * width + x) * samples + s] = v;
            }
    return image;
}

// The bands' part, one band after the other, then the job's.
Status BuildInBands(const Image& image, const CogSettings& settings, int bandRows, const std::string& folder,
                    const std::string& output, CogBandPlan* used = nullptr) {
    const CogBandPlan plan = host::PlanCogBands(image.width, image.height, image.samples, settings, bandRows);
    if (used) *used = plan;
    for (const LevelRows& band : plan.bands) {
        host::TilePyramid pyramid(host::BandPyramid(plan, band, folder));
        Status step = pyramid.Start();
        for (int y = band.first; step.ok() && y < host::FullRowsNeeded(plan, band); ++y)
            step = pyramid.Take(image.Row(y));
        if (step.ok()) step = pyramid.Finish();
        if (!step.ok()) return step;
    }
    return host::FinishCogFromBands(plan, folder, output, "");
}

// GDAL's COG driver on the same pixels.
bool BuildWithGdal(const Image& image, const std::vector<std::string>& options, const std::string& output) {
    RegisterGdal();
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", image.width, image.height, image.samples,
                                  GDT_Byte, nullptr);
    const CPLErr written =
        GDALDatasetRasterIO(mem, GF_Write, 0, 0, image.width, image.height,
                            const_cast<uint8_t*>(image.pixels.data()), image.width, image.height, GDT_Byte,
                            image.samples, nullptr, image.samples, image.samples * image.width, 1);
    if (written != CE_None) return false;
    char** list = nullptr;
    for (const std::string& o : options) list = CSLAddString(list, o.c_str());
    GDALDatasetH cog =
        GDALCreateCopy(GDALGetDriverByName("COG"), output.c_str(), mem, FALSE, list, nullptr, nullptr);
    CSLDestroy(list);
    const bool ok = cog != nullptr;
    if (cog) GDALClose(cog);
    GDALClose(mem);
    return ok;
}

int Overviews(const std::string& path) { return ReadWithGdal(path, false).overviews; }

struct Case {
    const char* name;
    int width, height, samples, blockSize, bandRows;
    Resampling resampling;
    const char* compress = "DEFLATE";
};

// Awkward sizes: one band, three, a last band of one tile row, widths and
// heights off the tile grid, odd sizes whose overviews do not halve
// exactly (so a band's overview rows reach into the next band).
TEST(CogBands, SameAsGdalsCogDriverAtAwkwardSizes) {
    const Case cases[] = {
        {"one band", 700, 500, 1, 256, 4096, Resampling::kAverage},
        {"three bands, odd sizes", 1003, 1401, 3, 256, 512, Resampling::kAverage},
        {"last band one tile row", 600, 1100, 1, 256, 512, Resampling::kNearest},
        {"three bands nearest", 1003, 1401, 3, 256, 512, Resampling::kNearest},
        {"overviews past the bands", 2049, 3071, 1, 128, 256, Resampling::kAverage},
        {"one tile", 100, 60, 3, 512, 512, Resampling::kAverage},
        {"LZW, grey", 700, 900, 1, 256, 256, Resampling::kNearest, "LZW"},
        {"ZSTD", 1003, 700, 3, 256, 512, Resampling::kAverage, "ZSTD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Image image = MakeImage(c.width, c.height, c.samples, 7);
        CogSettings settings;
        settings.blockSize = c.blockSize;
        settings.resampling = c.resampling;
        const host::CogChoice choice = host::ChooseCogSettings({std::string("COMPRESS=") + c.compress}, {});
        ASSERT_EQ(choice.unsupported, "");
        settings.compression = choice.settings.compression;
        const std::string ours = dir.File("ours.tif"), gdal = dir.File("gdal.tif");
        CogBandPlan plan;
        const Status built = BuildInBands(image, settings, c.bandRows, dir.Path().string(), ours, &plan);
        ASSERT_TRUE(built.ok()) << built.message();
        ASSERT_TRUE(BuildWithGdal(
            image,
            {"BLOCKSIZE=" + std::to_string(c.blockSize), "COMPRESS=DEFLATE", "PREDICTOR=YES",
             std::string("RESAMPLING=") + (c.resampling == Resampling::kNearest ? "NEAREST" : "AVERAGE")},
            gdal));
        const ChildResult valid = ValidateCog(ours);
        EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
        ASSERT_EQ(Overviews(ours), Overviews(gdal));
        for (int level = -1; level < Overviews(gdal); ++level) {
            SCOPED_TRACE("overview " + std::to_string(level));
            int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
            const std::vector<uint8_t> a = ReadLevelWithGdal(ours, level, &w1, &h1);
            const std::vector<uint8_t> b = ReadLevelWithGdal(gdal, level, &w2, &h2);
            ASSERT_EQ(w1, w2);
            ASSERT_EQ(h1, h2);
            ASSERT_EQ(a.size(), b.size());
            int worst = 0;
            for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
            // Full resolution and NEAREST exactly; AVERAGE within a grey level.
            EXPECT_LE(worst, level >= 0 && c.resampling == Resampling::kAverage ? 1 : 0);
        }
        if (std::string(c.name) == "three bands, odd sizes") {
            EXPECT_EQ(plan.bands.size(), 3u);
        }
        if (std::string(c.name) == "last band one tile row") {
            EXPECT_EQ(plan.bands.back().end - plan.bands.back().first, 76);
        }
    }
}

}  // namespace
}  // namespace quilvane::test
