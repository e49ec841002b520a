// A COG made in bands against GDAL's COG driver on the same pixels: the
// bands' pyramids run here, in order, then the job's part. GDAL reads both
// files, and its validator judges the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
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

// GDAL's COG driver on the same pixels, with `nodata` (-1: none) declared.
bool BuildWithGdal(const Image& image, const std::vector<std::string>& options, const std::string& output,
                   int nodata) {
    RegisterGdal();
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", image.width, image.height, image.samples,
                                  GDT_Byte, nullptr);
    const CPLErr written =
        GDALDatasetRasterIO(mem, GF_Write, 0, 0, image.width, image.height,
                            const_cast<uint8_t*>(image.pixels.data()), image.width, image.height, GDT_Byte,
                            image.samples, nullptr, image.samples, image.samples * image.width, 1);
    if (written != CE_None) return false;
    for (int b = 1; nodata >= 0 && b <= image.samples; ++b)
        GDALSetRasterNoDataValue(GDALGetRasterBand(mem, b), nodata);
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

// The nodata value GDAL reads on band 1 of overview `index` (-1: full
// resolution); -1 when none.
double NodataOf(const std::string& path, int index) {
    RegisterGdal();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds) return -2;
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    if (index >= 0) band = GDALGetOverview(band, index);
    int has = 0;
    const double value = GDALGetRasterNoDataValue(band, &has);
    GDALClose(ds);
    return has ? value : -1;
}

// Whether the file is a BigTIFF, from its first bytes.
bool IsBigTiff(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    return head[2] == 43;
}

struct Case {
    const char* name;
    int width, height, samples, blockSize, bandRows;
    Resampling resampling;
    const char* compress = "DEFLATE";
    int nodata = -1;        // declared on the mosaic; -1: none
    const char* more = "";  // a further option, for both
};

// Awkward sizes: one band, three, a last band of one tile row, widths and
// heights off the tile grid, odd sizes whose overviews do not halve
// exactly (so a band's overview rows reach into the next band).
TEST(CogBands, SameAsGdalsCogDriverAtAwkwardSizes) {
    const Case cases[] = {
        {"one band", 700, 500, 1, 256, 4096, Resampling::kAverage, "DEFLATE", -1, ""},
        {"three bands, odd sizes", 1003, 1401, 3, 256, 512, Resampling::kAverage, "DEFLATE", -1, ""},
        {"last band one tile row", 600, 1100, 1, 256, 512, Resampling::kNearest, "DEFLATE", -1, ""},
        {"three bands nearest", 1003, 1401, 3, 256, 512, Resampling::kNearest, "DEFLATE", -1, ""},
        {"overviews past the bands", 2049, 3071, 1, 128, 256, Resampling::kAverage, "DEFLATE", -1, ""},
        {"one tile", 100, 60, 3, 512, 512, Resampling::kAverage, "DEFLATE", -1, ""},
        {"LZW, grey", 700, 900, 1, 256, 256, Resampling::kNearest, "LZW", -1, ""},
        {"ZSTD", 1003, 700, 3, 256, 512, Resampling::kAverage, "ZSTD", -1, ""},
        {"one column", 1, 3000, 1, 256, 512, Resampling::kAverage, "DEFLATE", -1, ""},
        {"one row", 3000, 1, 3, 256, 512, Resampling::kAverage, "DEFLATE", -1, ""},
        {"smaller than a tile", 37, 5, 3, 256, 256, Resampling::kAverage, "DEFLATE", -1, ""},
        // Averages leave the nodata value out, and keep it where all is nodata.
        {"nodata 255", 1003, 1401, 3, 256, 512, Resampling::kAverage, "DEFLATE", 255, ""},
        {"nodata 0", 900, 1100, 1, 256, 256, Resampling::kAverage, "LZW", 0, ""},
        {"no overviews", 1300, 1700, 1, 256, 512, Resampling::kAverage, "DEFLATE", -1, "OVERVIEWS=NONE"},
        {"BigTIFF asked for", 700, 900, 3, 256, 512, Resampling::kAverage, "DEFLATE", -1, "BIGTIFF=YES"},
        // Sizes that halve exactly, level after level: AVERAGE is exact too.
        {"even sizes", 1024, 2048, 3, 128, 256, Resampling::kAverage, "DEFLATE", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Image image = MakeImage(c.width, c.height, c.samples, 7);
        CogSettings settings;
        settings.blockSize = c.blockSize;
        settings.resampling = c.resampling;
        std::vector<std::string> options{std::string("COMPRESS=") + c.compress};
        if (*c.more) options.push_back(c.more);
        std::optional<uint8_t> nodata;
        if (c.nodata >= 0) nodata = uint8_t(c.nodata);
        const host::CogChoice choice = host::ChooseCogSettings(options, nodata);
        ASSERT_EQ(choice.unsupported, "");
        settings.compression = choice.settings.compression;
        settings.overviews = choice.settings.overviews;
        settings.bigTiff = choice.settings.bigTiff;
        settings.nodata = nodata;
        const std::string ours = dir.File("ours.tif"), gdal = dir.File("gdal.tif");
        CogBandPlan plan;
        const Status built = BuildInBands(image, settings, c.bandRows, dir.Path().string(), ours, &plan);
        ASSERT_TRUE(built.ok()) << built.message();
        std::vector<std::string> reference{
            "BLOCKSIZE=" + std::to_string(c.blockSize), std::string("COMPRESS=") + c.compress,
            "PREDICTOR=YES",
            std::string("RESAMPLING=") + (c.resampling == Resampling::kNearest ? "NEAREST" : "AVERAGE")};
        if (*c.more) reference.push_back(c.more);
        ASSERT_TRUE(BuildWithGdal(image, reference, gdal, c.nodata));
        const ChildResult valid = ValidateCog(ours);
        EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
        EXPECT_EQ(IsBigTiff(ours), IsBigTiff(gdal));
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
            // Full resolution and NEAREST exactly; AVERAGE within a grey
            // level, where GDAL's sums of fractions round otherwise.
            const bool halving = c.width % 1024 == 0 && c.height % 1024 == 0;
            EXPECT_LE(worst, level >= 0 && c.resampling == Resampling::kAverage && !halving ? 1 : 0);
            EXPECT_EQ(NodataOf(ours, level), NodataOf(gdal, level));
        }
        if (std::string(c.name) == "three bands, odd sizes") {
            EXPECT_EQ(plan.bands.size(), 3u);
        }
        if (std::string(c.name) == "last band one tile row") {
            EXPECT_EQ(plan.bands.back().end - plan.bands.back().first, 76);
        }
    }
}

// The job's own band height: every process gets work, and the levels the
// job reduces alone stay a small share, however many processes there are.
TEST(CogBands, BandsKeepEveryProcessBusyAndTheJobsShareSmall) {
    struct Case {
        int side, jobs, chosen;  // chosen: what any form's bands would be
    };
    const Case cases[] = {{8495, 2, 4248},  {20000, 2, 2500},   {40000, 2, 5000}, {40000, 16, 2500},
                          {40000, 64, 625}, {100000, 32, 3125}, {3000, 2, 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " on " + std::to_string(c.jobs));
        const CogSettings settings;
        const int rows = host::CogBandRows(c.side, c.side, settings, c.chosen, c.jobs);
        const CogBandPlan plan = host::PlanCogBands(c.side, c.side, 3, settings, rows);
        const int levels = int(plan.levels.size());
        // The job's part: levels above the bands', 1 / (3 x 4^K) of the pixels.
        if (plan.topBandLevel + 1 < levels) {
            EXPECT_GE(plan.topBandLevel, 2);
        }
        EXPECT_GE(int(plan.bands.size()), std::min(c.jobs, (c.side + 4095) / 4096));
    }
}

// The options the bands make, read as GDAL's COG driver reads them; an
// option only GDAL's driver makes is named back.
TEST(CogBands, OptionsReadAsGdalsDriverReadsThem) {
    struct Case {
        std::vector<std::string> options;
        Resampling resampling;
        const char* unsupported;
    };
    const Case cases[] = {
        {{"RESAMPLING=NEAREST"}, Resampling::kNearest, ""},
        // OVERVIEW_RESAMPLING wins over RESAMPLING, whichever comes first.
        {{"OVERVIEW_RESAMPLING=AVERAGE", "RESAMPLING=NEAREST"}, Resampling::kAverage, ""},
        {{"RESAMPLING=NEAREST", "OVERVIEW_RESAMPLING=AVERAGE"}, Resampling::kAverage, ""},
        {{"overview_resampling=nearest"}, Resampling::kNearest, ""},
        {{"RESAMPLING=CUBIC"}, Resampling::kAverage, "RESAMPLING=CUBIC"},
        {{"COMPRESS=JPEG"}, Resampling::kAverage, "COMPRESS=JPEG"},
        {{"COMPRESS=LZW", "LEVEL=5"}, Resampling::kAverage, "LEVEL=5"},
        {{"BLOCKSIZE=100"}, Resampling::kAverage, "BLOCKSIZE=100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        const host::CogChoice choice = host::ChooseCogSettings(c.options, {});
        EXPECT_EQ(choice.unsupported, c.unsupported);
        if (choice.unsupported.empty()) {
            EXPECT_EQ(choice.settings.resampling, c.resampling);
        }
    }
}

}  // namespace
}  // namespace quilvane::test
