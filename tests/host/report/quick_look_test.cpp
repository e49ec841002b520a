// The quick-look takes the pixels gdal_translate -outsize -r nearest takes,
// row by row as they come, and is about 1 500 pixels on its long side.
#include "report/quick_look.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report_reading.h"

namespace quilvane::test {
namespace {

using host::QuickLook;
using host::QuickLookFor;
using host::QuickLookGrid;

// A pixel that says where it is: its column and row in three bytes.
void Code(int column, int row, uint8_t* rgb) {
    rgb[0] = uint8_t(column & 0xFF);
    rgb[1] = uint8_t((column >> 8) | ((row & 0xF) << 4));
    rgb[2] = uint8_t(row >> 4);
}

// What gdal_translate -outsize W H -r nearest makes of a width x height
// image of coded pixels.
std::vector<uint8_t> GdalReduction(int width, int height, int outWidth, int outHeight) {
    RegisterGdal();
    GDALDatasetH source = GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 3, GDT_Byte, nullptr);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) Code(c, r, &row[size_t(c) * 3]);
        EXPECT_EQ(GDALDatasetRasterIO(source, GF_Write, 0, r, width, 1, row.data(), width, 1, GDT_Byte, 3,
                                      nullptr, 3, 0, 1),
                  CE_None);
    }
    std::vector<uint8_t> pixels = GdalNearest(source, outWidth, outHeight);
    GDALClose(source);
    return pixels;
}

TEST(QuickLookFor, KeepsSmallOutputsAndReducesLargeOnesToAbout1500) {
    const struct {
        int width, height, qWidth, qHeight;
    } cases[] = {{551, 421, 551, 421},     {1500, 1500, 1500, 1500}, {1501, 999, 1500, 998},
                 {3000, 2000, 1500, 1000}, {2000, 3000, 1000, 1500}, {4096, 3, 1500, 1},
                 {1000000, 7, 1500, 1},    {6000, 6000, 1500, 1500}, {0, 10, 0, 0}};
    for (const auto& c : cases) {
        const QuickLookGrid g = QuickLookFor(c.width, c.height);
        EXPECT_EQ(g.width, c.qWidth) << c.width << "x" << c.height;
        EXPECT_EQ(g.height, c.qHeight) << c.width << "x" << c.height;
    }
}

// Rows come one by one, as composed; the quick-look keeps those it shows.
TEST(QuickLook, TakesThePixelsGdalTranslateNearestTakes) {
    const std::pair<int, int> sizes[] = {{3000, 2000}, {1501, 999}, {4095, 3},
                                         {2999, 1601}, {7, 1601},   {333, 222}};
    for (const auto& [width, height] : sizes) {
        QuickLook look(QuickLookFor(width, height), 3);
        const QuickLookGrid& g = look.Grid();
        std::vector<uint8_t> row(size_t(width) * 3);
        int taken = 0;
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) Code(c, r, &row[size_t(c) * 3]);
            if (look.TakeRow(r, row.data()) >= 0) ++taken;
        }
        EXPECT_EQ(taken, g.height) << width << "x" << height;
        EXPECT_EQ(look.Pixels(), GdalReduction(width, height, g.width, g.height)) << width << "x" << height;
    }
}

// A grey output keeps its one sample; RGB and more keep the first three.
TEST(QuickLook, KeepsGreyOrTheFirstThreeSamples) {
    const uint8_t four[] = {10, 20, 30, 40, 50, 60, 70, 80};
    QuickLook rgb(QuickLookFor(2, 1), 4);
    ASSERT_EQ(rgb.TakeRow(0, four), 0);
    EXPECT_EQ(rgb.Pixels(), (std::vector<uint8_t>{10, 20, 30, 50, 60, 70}));
    QuickLook grey(QuickLookFor(4, 1), 2);
    ASSERT_EQ(grey.TakeRow(0, four), 0);
    EXPECT_EQ(grey.Pixels(), (std::vector<uint8_t>{10, 30, 50, 70}));
}

}  // namespace
}  // namespace quilvane::test
