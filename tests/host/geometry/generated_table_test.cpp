// Tables written from a geotransform, as the engine fits them back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "common/control_point_file.h"
#include "engine_link/engine_fits.h"
#include "geometry/affine.h"
#include "geometry/generated_table.h"
#include "quilvane/quilvane.h"
#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

using host::Affine;

// The engine's fit of a written table gives back the geotransform to the
// last bits that matter: every corner of the raster maps to a whole pixel.
TEST(GeneratedTable, TheEnginesFitGivesBackTheGeotransform) {
    struct Case {
        const char* name;
        Affine t;
        uint32_t width, height;
    };
    const double c = std::cos(0.3), s = std::sin(0.3);
    const Case cases[] = {
        {"5 cm, UTM south", {300000.35, 0.05, 0, 7500000.15, 0, -0.05}, 10000, 10000},
        {"30 m", {600000, 30, 0, 5300010, 0, -30}, 7, 3},
        {"rotated", {500000, 0.5 * c, 0.5 * s, 4100000, 0.5 * s, -0.5 * c}, 40000, 30000},
        {"one pixel", {1e6 + 1.0 / 3, 1.0 / 7, 0, 2e6, 0, -1.0 / 7}, 1, 1},
    };
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string text =
            host::GeneratedTableText(k.t, k.width, k.height, "Label of a sheet\nsecond line");
        EXPECT_EQ(text.find('\n'), text.find("Label1") - 1) << "one first line, not a control point";
        const std::string table = dir.Write(std::string(k.name) + ".txt", text);
        TiffInit();
        const int index = TiffAddTable(table.c_str());
        ASSERT_EQ(index, 0);
        const Affine fitted = host::SourceRasterToMeters(index);
        Affine inverse;
        ASSERT_TRUE(fitted.Inverse(&inverse));
        TiffFree();
        for (const auto& corner :
             {std::pair<double, double>{0, 0}, {k.width, 0}, {0, k.height}, {k.width, k.height}}) {
            double x, y, u, v;
            k.t.Apply(corner.first, corner.second, &x, &y);
            inverse.Apply(x, y, &u, &v);
            EXPECT_NEAR(u, corner.first, 1e-7);
            EXPECT_NEAR(v, corner.second, 1e-7);
        }
    }
}

// The points the host reports for a written table are the ones the engine's
// reader finds in its text; a corner beyond what a table holds is refused.
TEST(GeneratedTable, ItsPointsAreTheOnesTheReaderReads) {
    const double c = std::cos(0.3), s = std::sin(0.3);
    const Affine transforms[] = {
        {300000.35, 0.05, 0, 7500000.15, 0, -0.05},
        {500000, 0.5 * c, 0.5 * s, 4100000, 0.5 * s, -0.5 * c},
        {-1e15 / 3, 1e-9, 0, 1e15 / 7, 0, -1e-9},
    };
    TempDir dir;
    for (const Affine& t : transforms) {
        const std::string table =
            dir.Write("t.txt", host::GeneratedTableText(t, 40000, 30001, "Control points of a sheet"));
        const Result<ControlPointTable> read = ReadControlPointFile(table);
        const Result<std::vector<ControlPoint>> points = host::GeneratedTablePoints(t, 40000, 30001);
        ASSERT_TRUE(read.ok() && points.ok());
        EXPECT_TRUE(read->warnings.empty());
        ASSERT_EQ(points->size(), read->points.size());
        for (size_t k = 0; k < points->size(); ++k) {
            EXPECT_EQ((*points)[k].RasterX, read->points[k].RasterX);
            EXPECT_EQ((*points)[k].RasterY, read->points[k].RasterY);
            EXPECT_EQ((*points)[k].MeterX, read->points[k].MeterX);
            EXPECT_EQ((*points)[k].MeterY, read->points[k].MeterY);
        }
    }
    const Result<std::vector<ControlPoint>> beyond =
        host::GeneratedTablePoints({0, 1e308, 0, 0, 0, -1}, 10, 10);
    EXPECT_EQ(beyond.status().code(), StatusCode::kInvalidData);
}

}  // namespace
}  // namespace quilvane::test
