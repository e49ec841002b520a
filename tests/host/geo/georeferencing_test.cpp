// quilvane-mosaic on georeferenced TIFFs without hand-made tables: sheets
// written by GDAL, results read back by GDAL, and the expected mosaics
// computed here from GDAL's decode of each sheet and its geotransform.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "support/gdal_images.h"

namespace quilvane::test {
namespace {

namespace fs = std::filesystem;

// Where a raster position lies on the map.
void Apply(const GeoTransform& gt, double col, double row, double* x, double* y) {
    *x = gt[0] + col * gt[1] + row * gt[2];
    *y = gt[3] + col * gt[4] + row * gt[5];
}

// A mosaic computed from GDAL's reading of each sheet: output pixel (c, r)
// takes, from the last sheet that has one there, the pixel at output
// position (c, r) (the pixel's top-left corner) mapped into the sheet: the
// sheet pixel that contains it (a position left of or above a sheet takes
// nothing); 255 where no sheet has one.
// A position within 1e-7 pixel of a whole number is that number; one a
// little further, where rounding decides, is counted in `ambiguous` and its
// pixel left out of the comparison (-1).
std::vector<int> ExpectedMosaic(const GdalImage& out, const std::vector<GdalImage>& sheets, int* ambiguous) {
    const int bands = sheets.front().bands;
    std::vector<int> pixels(size_t(out.width) * out.height * bands, 255);
    *ambiguous = 0;
    auto snap = [](double p, bool* unsure) {
        const double d = std::fabs(p - std::round(p));
        if (d < 1e-7) return std::round(p);
        if (d < 1e-4) *unsure = true;
        return p;
    };
    for (int r = 0; r < out.height; ++r)
        for (int c = 0; c < out.width; ++c) {
            double x, y;
            Apply(out.transform, c, r, &x, &y);
            int* pixel = &pixels[(size_t(r) * out.width + c) * bands];
            for (const GdalImage& s : sheets) {
                const GeoTransform& t = s.transform;
                const double det = t[1] * t[5] - t[2] * t[4];
                const double dx = x - t[0], dy = y - t[3];
                bool unsure = false;
                const double u = snap((t[5] * dx - t[2] * dy) / det, &unsure);
                const double v = snap((t[1] * dy - t[4] * dx) / det, &unsure);
                const bool inside = u >= 0 && v >= 0 && u < s.width && v < s.height;
                const bool near = u > -2 && v > -2 && u < s.width + 1 && v < s.height + 1;
                if (unsure && near) {
                    ++*ambiguous;
                    for (int b = 0; b < bands; ++b) pixel[b] = -1;
                } else if (inside) {
                    const size_t col = size_t(std::floor(u)), row = size_t(std::floor(v));
                    for (int b = 0; b < bands; ++b) pixel[b] = s.pixels[(row * s.width + col) * bands + b];
                }
            }
        }
    return pixels;
}

// Pixels of `out` unlike `expected`, ambiguous ones left out.
size_t Differing(const GdalImage& out, const std::vector<int>& expected) {
    size_t n = 0;
    if (out.pixels.size() != expected.size()) return expected.size() + 1;
    for (size_t i = 0; i < expected.size(); ++i) n += expected[i] >= 0 && out.pixels[i] != expected[i];
    return n;
}

void ExpectTransform(const GeoTransform& got, const GeoTransform& want) {
    for (int k = 0; k < 6; ++k) {
        const double tolerance = 1e-9 * std::max(1.0, std::fabs(want[k]));
        EXPECT_NEAR(got[k], want[k], tolerance) << "geotransform value " << k;
    }
}

// Each test runs in its own folder; the program's working folders go into
// a TMPDIR of their own, and none may stay after a run.
class GeoTiffSources : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = std::make_unique<TempDir>();
        root_ = scratch_->Path().string();
        work_ = root_ + "/tmp";
        fs::create_directory(work_);
        const char* old = std::getenv("TMPDIR");
        oldTmp_ = old ? std::make_unique<std::string>(old) : nullptr;
        setenv("TMPDIR", work_.c_str(), 1);
    }
    void TearDown() override {
        if (oldTmp_)
            setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        scratch_.reset();
    }

    // The program's working folders in TMPDIR (the test's own helpers may
    // keep theirs there too).
    size_t WorkFolders() const {
        size_t n = 0;
        for (const std::string& name : Entries(work_)) n += name.rfind("quilvane-mosaic-", 0) == 0;
        return n;
    }

    ChildResult Mosaic(const std::vector<std::string>& args) {
        ChildResult r = RunProgram(QUILVANE_MOSAIC, args);
        EXPECT_EQ(WorkFolders(), 0u) << "a working folder stayed behind";
        return r;
    }

    std::string Sheet(const std::string& name, const GeoSheet& sheet) {
        const std::string path = root_ + "/" + name;
        EXPECT_TRUE(WriteGeoTiff(path, sheet)) << path;
        return path;
    }

    std::unique_ptr<TempDir> scratch_;
    std::string root_, work_;
    std::unique_ptr<std::string> oldTmp_;
};

struct GridCase {
    const char* name;
    std::string crs;  // empty: world files only, no CRS
    double pixel;
    double x0, y0;
    int bands;
    std::vector<std::string> options;
};

// Four sheets edge to edge on one grid and a fifth over their middle: the
// mosaic is the sheets pixel for pixel, the last on top, on the grid of
// their union, in their CRS, as a plain TIFF and as a COG.
TEST_F(GeoTiffSources, SheetsOnOneGridComposePixelForPixel) {
    const GridCase cases[] = {
        {"UTM 33N, 1 m, stripped RGB", "EPSG:32633", 1.0, 500000, 4100000, 3, {}},
        {"UTM 33S, 5 cm, tiled",
         "EPSG:32733",
         0.05,
         300000.35,
         7500000.15,
         3,
         {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"}},
        {"ETRS89 UTM 32N, 30 m, LZW grey", "EPSG:25832", 30, 600000, 5300010, 1, {"COMPRESS=LZW"}},
        {"UTM 33N, 50 cm, JPEG YCbCr",
         "EPSG:32633",
         0.5,
         450000,
         4200000,
         3,
         {"COMPRESS=JPEG", "PHOTOMETRIC=YCBCR", "BLOCKYSIZE=16"}},
        {"world files only", "", 2.0, 1000, 2000, 3, {}},
    };
    constexpr int kW = 24, kH = 16;
    const int offsets[5][2] = {{0, 0}, {kW, 0}, {0, kH}, {kW, kH}, {kW / 2, kH / 2}};
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = root_ + "/" + std::to_string(&c - cases);
        fs::create_directory(dir);
        std::vector<std::string> args{"-o", dir + "/mosaic one.tif"};
        std::vector<GdalImage> sheets;
        for (int k = 0; k < 5; ++k) {
            GeoSheet s;
            s.width = kW;
            s.height = kH;
            s.bands = c.bands;
            s.seed = uint32_t(k * 17 + 3);
            s.transform = {c.x0 + offsets[k][0] * c.pixel, c.pixel, 0,
                           c.y0 - offsets[k][1] * c.pixel, 0,       -c.pixel};
            s.crs = c.crs;
            s.worldFileOnly = c.crs.empty();
            s.options = c.options;
            const std::string path = dir + "/sheet " + std::to_string(k) + ".tif";
            ASSERT_TRUE(WriteGeoTiff(path, s));
            args.push_back(path);
            sheets.push_back(ReadWithGdal(path));
            ASSERT_TRUE(sheets.back().readable && sheets.back().hasTransform);
        }
        const GeoTransform grid{c.x0, c.pixel, 0, c.y0, 0, -c.pixel};
        for (const bool cog : {false, true}) {
            SCOPED_TRACE(cog ? "-f cog" : "-f tiff");
            std::vector<std::string> run = args;
            run[1] = dir + (cog ? "/mosaic cog.tif" : "/mosaic one.tif");
            if (cog) run.insert(run.begin(), {"-f", "cog"});
            const ChildResult r = Mosaic(run);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const GdalImage out = ReadWithGdal(run[cog ? 3 : 1]);
            ASSERT_TRUE(out.readable);
            EXPECT_EQ(out.width, 2 * kW);
            EXPECT_EQ(out.height, 2 * kH);
            ASSERT_TRUE(out.hasTransform);
            ExpectTransform(out.transform, grid);
            if (c.crs.empty())
                EXPECT_EQ(out.crsWkt, "");
            else
                EXPECT_TRUE(SameCrs(out.crsWkt, c.crs)) << out.crsWkt;
            int ambiguous = 0;
            const std::vector<int> expected = ExpectedMosaic(out, sheets, &ambiguous);
            EXPECT_EQ(ambiguous, 0);
            EXPECT_EQ(Differing(out, expected), 0u);
        }
        // Beside the plain TIFF, what GDAL and QGIS read by themselves.
        EXPECT_TRUE(fs::exists(dir + "/mosaic one.tfw"));
        EXPECT_EQ(fs::exists(dir + "/mosaic one.tif.aux.xml"), !c.crs.empty());
    }
}

// Where two sheets meet, each output pixel takes the sheet pixel that
// contains its corner, the later sheet on top; no sheet reaches past its edge
// onto its neighbour's pixels (a position left of or above a sheet takes
// nothing of it). Grids offset by 0.3 and 0.7 of a pixel across a seam and
// down one, in either order, and sheets of 1 and 2 m on the 1 m grid; by
// mapping every pixel and by runs. On the sheets' own grid the mosaic is also
// gdalwarp -r near's, which samples at pixel centres.
TEST_F(GeoTiffSources, SheetsMeetWhereTheirPixelsMeet) {
    struct Case {
        const char* name;
        bool across;         // side by side (else one below the other)
        double offset;       // of the output grid, in metres, across the seam
        double secondPixel;  // the second sheet's pixel size
        bool reversed;       // the second sheet given first
    };
    const Case cases[] = {
        {"0.3 across", true, 0.3, 1, false},
        {"0.7 across", true, 0.7, 1, false},
        {"0.3 across, right first", true, 0.3, 1, true},
        {"0.3 down", false, 0.3, 1, false},
        {"0.7 down, lower first", false, 0.7, 1, true},
        {"1 m and 2 m on the grid", true, 0, 2, false},
        {"2 m and 1 m on the grid", true, 0, 2, true},
        {"on the grid", false, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = root_ + "/seam " + std::to_string(&c - cases);
        fs::create_directory(dir);
        GeoSheet a, b;
        a.width = b.width = 100;
        a.height = b.height = 50;
        a.seed = 5;
        b.seed = 9;
        a.transform = {500000, 1, 0, 4100000, 0, -1};
        if (c.across)
            b.transform = {500100, c.secondPixel, 0, 4100000, 0, -c.secondPixel};
        else
            b.transform = {500000, c.secondPixel, 0, 4099950, 0, -c.secondPixel};
        if (c.secondPixel != 1) {
            b.width = int(100 / c.secondPixel);
            b.height = int(50 / c.secondPixel);
        }
        const std::string first = Sheet("seam " + std::to_string(&c - cases) + "/a.tif", a);
        const std::string second = Sheet("seam " + std::to_string(&c - cases) + "/b.tif", b);
        std::vector<std::string> order{first, second};
        if (c.reversed) std::swap(order[0], order[1]);
        std::vector<GdalImage> sheets{ReadWithGdal(order[0]), ReadWithGdal(order[1])};
        const double xMax = c.across ? 500200 : 500100, yMin = c.across ? 4099950 : 4099900;
        const std::string te[4] = {std::to_string(500000 + (c.across ? c.offset : 0)),
                                   std::to_string(yMin - (c.across ? 0 : c.offset)),
                                   std::to_string(xMax + (c.across ? c.offset : 0)),
                                   std::to_string(4100000 - (c.across ? 0 : c.offset))};
        for (const bool runs : {false, true}) {
            SCOPED_TRACE(runs ? "runs" : "every pixel mapped");
            const std::string output = dir + (runs ? "/runs.tif" : "/mapped.tif");
            std::vector<std::string> args{"-q",  "--tr", "1",   "--te", te[0],
                                          te[1], te[2],  te[3], "-o",   output};
            if (runs) args.push_back("--insert-runs");
            args.insert(args.end(), order.begin(), order.end());
            const ChildResult r = Mosaic(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const GdalImage out = ReadWithGdal(output);
            ASSERT_TRUE(out.readable);
            int ambiguous = 0;
            const std::vector<int> expected = ExpectedMosaic(out, sheets, &ambiguous);
            EXPECT_EQ(ambiguous, 0);
            EXPECT_EQ(Differing(out, expected), 0u);
        }
        if (c.offset != 0) continue;
        const std::string warped = dir + "/gdalwarp.tif";
        std::vector<std::string> warp{"-q",  "-r",  "near",          "-tr", "1",
                                      "1",   "-te", te[0],           te[1], te[2],
                                      te[3], "-wo", "INIT_DEST=255", "-of", "GTiff"};
        warp.insert(warp.end(), order.begin(), order.end());
        warp.push_back(warped);
        const ChildResult w = RunProgram("/usr/bin/gdalwarp", warp);
        ASSERT_EQ(w.exitCode, 0) << w.err;
        EXPECT_TRUE(ReadWithGdal(warped).pixels == ReadWithGdal(dir + "/mapped.tif").pixels);
    }
}

struct OutputGridCase {
    const char* name;
    GeoTransform sheet;
    int sheetWidth, sheetHeight;
    std::vector<std::string> options;
    GeoTransform grid;  // expected
    int width, height;
};

// --tr, --te and --tap as gdalwarp takes them, and the default grid around
// a rotated sheet; the pixels follow from the corner convention.
TEST_F(GeoTiffSources, OutputGridFromTheOptions) {
    const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
    const OutputGridCase cases[] = {
        {"--tr 2: every second pixel",
         {500000, 1, 0, 4100000, 0, -1},
         40,
         30,
         {"--tr", "2"},
         {500000, 2, 0, 4100000, 0, -2},
         20,
         15},
        {"--tr 2 1: columns halved",
         {500000, 1, 0, 4100000, 0, -1},
         40,
         30,
         {"--tr", "2", "1"},
         {500000, 2, 0, 4100000, 0, -1},
         20,
         30},
        {"--te: a window, and white beyond the sheet",
         {500000, 1, 0, 4100000, 0, -1},
         40,
         30,
         {"--te", "500010", "4099960", "500050", "4099990"},
         {500010, 1, 0, 4099990, 0, -1},
         40,
         30},
        {"--tr 0.5 --tap: the extent snapped outwards",
         {500000.3, 1, 0, 4100000.7, 0, -1},
         10,
         10,
         {"--tr", "0.5", "--tap"},
         {500000, 0.5, 0, 4100001, 0, -0.5},
         21,
         21},
        {"--tr 3 --te --tap",
         {500000, 1, 0, 4100000, 0, -1},
         40,
         30,
         {"--tr", "3", "--tap", "--te", "500001", "4099971", "500020", "4099999"},
         {500001, 3, 0, 4100001, 0, -3},
         7,
         10},
        {"a rotated sheet: its bounding box at its pixel size",
         {500000, c30, s30, 4100000, s30, -c30},
         30,
         20,
         {},
         {500000, 1, 0, 4100000 + 30 * s30, 0, -1},
         int(std::ceil(30 * c30 + 20 * s30)),
         int(std::ceil(30 * s30 + 20 * c30))},
    };
    for (const OutputGridCase& c : cases) {
        SCOPED_TRACE(c.name);
        GeoSheet s;
        s.width = c.sheetWidth;
        s.height = c.sheetHeight;
        s.transform = c.sheet;
        s.seed = 5;
        const std::string name = std::to_string(&c - cases);
        const std::string sheet = Sheet(name + ".tif", s);
        const std::string mosaic = root_ + "/" + name + "-mosaic.tif";
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", mosaic, sheet});
        const ChildResult r = Mosaic(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const GdalImage out = ReadWithGdal(mosaic);
        ASSERT_TRUE(out.readable && out.hasTransform);
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        ExpectTransform(out.transform, c.grid);
        EXPECT_TRUE(SameCrs(out.crsWkt, "EPSG:32633"));
        int ambiguous = 0;
        const std::vector<int> expected = ExpectedMosaic(out, {ReadWithGdal(sheet)}, &ambiguous);
        EXPECT_LT(ambiguous, out.width * out.height / 20);
        EXPECT_EQ(Differing(out, expected), 0u);
    }
}

// A table beside a sheet places it instead of its georeferencing; the
// tables kept with --write-tables, beside the sheets, give the same mosaic
// through the table form. Names with spaces and quotes throughout.
TEST_F(GeoTiffSources, TablesBesideWinAndKeptTablesGiveTheSameMosaic) {
    const std::string dir = root_ + "/sheets, 'odd' & [named]";
    fs::create_directory(dir);
    GeoSheet a, b;
    a.seed = 1;
    b.seed = 2;
    b.transform = {500064, 1, 0, 4100000, 0, -1};  // right of a
    const std::string sheetA = dir + "/a sheet.tif", sheetB = dir + "/b'sheet.tif";
    ASSERT_TRUE(WriteGeoTiff(sheetA, a) && WriteGeoTiff(sheetB, b));

    const std::string mosaic = root_ + "/new form.tif";
    ChildResult r = Mosaic({"-o", mosaic, "--report", "--write-tables", dir, sheetA, sheetB});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Source table 1: written from the georeferencing of '" + sheetB +
                         "'\n  image: " + sheetB + ", 64 x 48 pixels"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(dir + "/a sheet.txt"));
    EXPECT_TRUE(fs::exists(dir + "/b'sheet.txt"));
    EXPECT_TRUE(fs::exists(dir + "/new form.txt"));
    const GdalImage byGeoreferencing = ReadWithGdal(mosaic);
    ASSERT_TRUE(byGeoreferencing.readable);
    EXPECT_EQ(byGeoreferencing.width, 128);

    const std::string old = root_ + "/table form.tif";
    r = Mosaic({"-o", old, dir + "/new form.txt", dir + "/a sheet.txt", dir + "/b'sheet.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const GdalImage byTables = ReadWithGdal(old);
    EXPECT_EQ(byTables.pixels, byGeoreferencing.pixels);
    EXPECT_EQ(ReadFile(root_ + "/table form.tfw"), ReadFile(root_ + "/new form.tfw"));

    // The table beside a now puts it 10 pixels further down: the grid grows.
    WriteFile(dir + "/a sheet.txt",
              "Moved\nLabel1 (500000,4099990) (0,0)\nLabel2 (500064,4099990) (64,0)\n"
              "Label3 (500000,4099942) (0,48)\n");
    const std::string moved = root_ + "/moved.tif";
    r = Mosaic({"-o", moved, "--report", sheetA, sheetB});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Source table 0: " + dir + "/a sheet.txt\n  image: " + sheetA + ", 64 x 48 pixels"),
              std::string::npos)
        << r.out;
    const GdalImage out = ReadWithGdal(moved);
    EXPECT_EQ(out.width, 128);
    EXPECT_EQ(out.height, 58);
    ExpectTransform(out.transform, {500000, 1, 0, 4100000, 0, -1});
    GdalImage placedA = ReadWithGdal(sheetA);
    placedA.transform = {500000, 1, 0, 4099990, 0, -1};
    int ambiguous = 0;
    EXPECT_EQ(Differing(out, ExpectedMosaic(out, {placedA, ReadWithGdal(sheetB)}, &ambiguous)), 0u);
}

// What cannot be composed is refused before anything is written, naming
// the files and the reason.
TEST_F(GeoTiffSources, RefusedSourcesLeaveNothingBehind) {
    GeoSheet utm33n, utm34n, utm33s, bare;
    utm34n.crs = "EPSG:32634";
    utm33s.crs = "EPSG:32733";
    bare.georeferenced = false;
    const std::string a = Sheet("a.tif", utm33n), b = Sheet("b.tif", utm34n),
                      south = Sheet("south.tif", utm33s);
    const std::string plain = Sheet("plain.tif", bare);
    const std::string broken = root_ + "/broken.tif";
    WriteFile(broken, std::string("II*\0\x08\0\0\0", 8) + std::string(20, '\xff'));
    struct Case {
        const char* name;
        std::vector<std::string> sources;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"two UTM zones",
         {a, b},
         {"two CRSs", "'" + a + "' in WGS 84 / UTM zone 33N (EPSG:32633)",
          "'" + b + "' in WGS 84 / UTM zone 34N (EPSG:32634)", "does not reproject", "nothing written"}},
        {"north and south", {a, a, south}, {"two CRSs", "UTM zone 33S (EPSG:32733)", "does not reproject"}},
        {"no georeferencing", {a, plain}, {"'" + plain + "' has no georeferencing", "plain.txt"}},
        {"not a readable TIFF", {broken, a}, {"cannot read source image '" + broken + "'"}},
    };
    const std::set<std::string> before = Entries(root_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* form : {"tiff", "cog"}) {
            std::vector<std::string> args{
                "-f", form, "--overviews", "--write-tables", root_ + "/kept", "-o", root_ + "/mosaic.tif"};
            if (std::string(form) == "cog") args.erase(args.begin() + 2);
            args.insert(args.end(), c.sources.begin(), c.sources.end());
            const ChildResult r = Mosaic(args);
            EXPECT_EQ(r.exitCode, 1);
            for (const std::string& s : c.said)
                EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
            EXPECT_EQ(Entries(root_), before);
        }
    }
}

// A CRS written another way (a PROJ string GDAL matches to no name) is the
// same CRS where it gives the sheets the same coordinates; two that differ
// are named, the unnamed one by its PROJ form and the code it comes closest to.
TEST_F(GeoTiffSources, ACrsWrittenAnotherWayIsTheSameCrs) {
    GeoSheet coded, written, zone34;
    written.crs = "+proj=utm +zone=33 +ellps=WGS84 +towgs84=0,0,0,0,0,0,0 +units=m +no_defs";
    written.transform = {500064, 1, 0, 4100000, 0, -1};
    zone34.crs = "+proj=utm +zone=34 +ellps=WGS84 +towgs84=0,0,0,0,0,0,0 +units=m +no_defs";
    zone34.transform = written.transform;
    const std::string a = Sheet("coded.tif", coded), b = Sheet("written.tif", written),
                      c = Sheet("zone34.tif", zone34);
    const ChildResult same = Mosaic({"-q", "-o", root_ + "/same.tif", a, b});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    const GdalImage out = ReadWithGdal(root_ + "/same.tif");
    EXPECT_EQ(out.width, 128);
    const ChildResult differ = Mosaic({"-q", "-o", root_ + "/differ.tif", a, c});
    EXPECT_EQ(differ.exitCode, 1);
    EXPECT_NE(differ.err.find("'" + c + "' in +proj=utm +zone=34"), std::string::npos) << differ.err;
    EXPECT_NE(differ.err.find("(close to EPSG:32634)"), std::string::npos) << differ.err;
}

// Sheets without a CRS (a world file alone) beside one with it: the job says
// so once, with the count of all of them, also when bands compose the rows.
TEST_F(GeoTiffSources, SheetsWithoutACrsAreNamedOncePerJob) {
    GeoSheet placed;
    const std::string first = Sheet("placed.tif", placed);
    std::vector<std::string> sheets{first};
    for (int k = 1; k <= 2; ++k) {
        GeoSheet bare;
        bare.worldFileOnly = true;
        bare.transform = {500000.0 + 64 * k, 1, 0, 4100000, 0, -1};
        sheets.push_back(Sheet("bare-" + std::to_string(k) + ".tif", bare));
    }
    for (const bool bands : {false, true}) {
        SCOPED_TRACE(bands ? "in bands" : "in one process");
        std::vector<std::string> args{"-q", "-o", root_ + (bands ? "/bands.tif" : "/one.tif")};
        if (bands) args.insert(args.end(), {"--jobs", "2", "--band-rows", "8"});
        args.insert(args.end(), sheets.begin(), sheets.end());
        const ChildResult r = Mosaic(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string said = "2 source images (the first '" + sheets[1] + "') carry no CRS";
        const size_t at = r.err.find(said);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("no CRS", at + said.size()), std::string::npos) << r.err;
    }
}

// The nodata value the file declares for its first band, as GDAL reads it
// (the TIFF's own tag or the .aux.xml beside it).
std::optional<double> DeclaredNodata(const std::string& path) {
    RegisterGdal();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds) return std::nullopt;
    int has = 0;
    const double value = GDALGetRasterNoDataValue(GDALGetRasterBand(ds, 1), &has);
    GDALClose(ds);
    return has ? std::optional<double>(value) : std::nullopt;
}

// A sheet with a collar of 0 (outside the diamond it holds) over part of a
// full sheet: where the collar counts as nodata the sheet below shows, as
// gdalwarp -r near lays them (a pixel is nodata when all its samples are).
// Declared or given, grey or RGB, turned off, and uncovered pixels filled
// with a value the mosaic declares; in one process, in bands, and raw.
TEST_F(GeoTiffSources, NodataLetsTheSheetsBelowShow) {
    struct Case {
        const char* name;
        int bands;
        bool declared;                     // the top sheet declares 0 as nodata
        std::vector<std::string> options;  // ours
        std::vector<std::string> warp;     // gdalwarp's for the same
        int fill;                          // of uncovered pixels
        std::string report;                // a line --report prints
        bool beside = false;               // declared in an .aux.xml beside the sheet only
    };
    const Case cases[] = {
        {"grey, declared", 1, true, {}, {}, 255, "  nodata: 0 (declared), transparent\n"},
        {"RGB, declared", 3, true, {}, {}, 255, "  nodata: 0 0 0 (declared), transparent\n"},
        {"RGB, declared beside it", 3, true, {}, {}, 255, "  nodata: 0 0 0 (declared), transparent\n", true},
        {"grey, given",
         1,
         false,
         {"--srcnodata", "0"},
         {"-srcnodata", "0"},
         255,
         "  nodata: 0 (--srcnodata), transparent\n"},
        {"RGB, given per sample",
         3,
         false,
         {"--srcnodata", "0 0 0"},
         {"-srcnodata", "0 0 0"},
         255,
         "  nodata: 0 0 0 (--srcnodata), transparent\n"},
        {"declared but turned off",
         1,
         true,
         {"--srcnodata", "none"},
         {"-srcnodata", "None"},
         255,
         "  nodata: 0 (declared), not transparent (--srcnodata none)\n"},
        {"declared, uncovered filled",
         3,
         true,
         {"--dstnodata", "7"},
         {},
         7,
         "Uncovered pixels: 7, declared as the mosaic's nodata\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = root_ + "/nodata " + std::to_string(&c - cases);
        fs::create_directory(dir);
        GeoSheet below, top;
        below.bands = top.bands = c.bands;
        below.width = 100;
        below.height = top.height = 60;
        top.width = 80;
        below.seed = 5;
        top.seed = 9;
        below.transform = {500000, 1, 0, 4100000, 0, -1};
        top.transform = {500040, 1, 0, 4100000, 0, -1};
        top.collar = 0;
        if (c.declared && !c.beside) top.nodata = 0;
        const std::string first = Sheet("nodata " + std::to_string(&c - cases) + "/below.tif", below);
        const std::string second = Sheet("nodata " + std::to_string(&c - cases) + "/top.tif", top);
        if (c.beside) {
            std::string pam = "<PAMDataset>\n";
            for (int b = 1; b <= c.bands; ++b)
                pam += "  <PAMRasterBand band=\"" + std::to_string(b) +
                       "\"><NoDataValue>0</NoDataValue></PAMRasterBand>\n";
            ASSERT_TRUE(WriteFile(second + ".aux.xml", pam + "</PAMDataset>\n"));
        }
        // Ten columns on the right that no sheet covers.
        const std::vector<std::string> grid{"--tr", "1", "--te", "500000", "4099940", "500130", "4100000"};

        const std::string warped = dir + "/gdalwarp.tif";
        std::vector<std::string> warp{"-q",
                                      "-r",
                                      "near",
                                      "-tr",
                                      "1",
                                      "1",
                                      "-te",
                                      "500000",
                                      "4099940",
                                      "500130",
                                      "4100000",
                                      "-wo",
                                      "UNIFIED_SRC_NODATA=YES",
                                      "-wo",
                                      "INIT_DEST=" + std::to_string(c.fill),
                                      "-of",
                                      "GTiff"};
        warp.insert(warp.end(), c.warp.begin(), c.warp.end());
        const std::vector<std::string> dst =
            c.fill == 255 ? std::vector<std::string>{"-dstnodata", "None"}
                          : std::vector<std::string>{"-dstnodata", std::to_string(c.fill)};
        warp.insert(warp.end(), dst.begin(), dst.end());
        warp.insert(warp.end(), {first, second, warped});
        const ChildResult w = RunProgram("/usr/bin/gdalwarp", warp);
        ASSERT_EQ(w.exitCode, 0) << w.err;
        const GdalImage reference = ReadWithGdal(warped);
        ASSERT_TRUE(reference.readable);

        const std::string output = dir + "/mosaic.tif";
        std::vector<std::string> args{"-q", "-o", output};
        args.insert(args.end(), grid.begin(), grid.end());
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {first, second});
        ChildResult r = Mosaic(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const GdalImage out = ReadWithGdal(output);
        ASSERT_TRUE(out.readable);
        ASSERT_EQ(out.pixels.size(), reference.pixels.size());
        size_t differing = 0;
        for (size_t i = 0; i < out.pixels.size(); ++i) differing += out.pixels[i] != reference.pixels[i];
        EXPECT_EQ(differing, 0u);
        // --report says which sheets have nodata and what it does.
        std::vector<std::string> report{"--report", "-o", dir + "/report.tif"};
        report.insert(report.end(), args.begin() + 3, args.end());
        const ChildResult said = Mosaic(report);
        ASSERT_EQ(said.exitCode, 0) << said.err;
        EXPECT_NE(said.out.find(c.report), std::string::npos) << said.out;
        EXPECT_NE(
            said.out.find(std::string("Sheets that declare nodata: ") + (c.declared ? "1" : "0") + " of 2\n"),
            std::string::npos)
            << said.out;
        if (c.fill != 255)
            EXPECT_EQ(DeclaredNodata(output), std::optional<double>(c.fill));
        else
            EXPECT_EQ(DeclaredNodata(output), std::nullopt) << "255 is a colour here, not a hole";

        // The same rows in bands of 7 on two cores, and as raw rows.
        const std::string banded = dir + "/banded.tif", raw = dir + "/mosaic.kqr";
        std::vector<std::string> more{"--jobs", "2", "--band-rows", "7", "-o", banded};
        more.insert(more.end(), grid.begin(), grid.end());
        more.insert(more.end(), c.options.begin(), c.options.end());
        more.insert(more.end(), {first, second});
        more.insert(more.begin(), "-q");
        r = Mosaic(more);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadFile(banded), ReadFile(output));
        args[2] = raw;
        args.insert(args.begin() + 1, {"-f", "raw"});
        r = Mosaic(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string rows = ReadFile(raw);
        EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.end()), out.pixels);

        if (c.fill == 255) continue;
        // A COG declares the fill value on its bands.
        const std::string cog = dir + "/mosaic-cog.tif";
        args[4] = cog;
        args[2] = "cog";
        r = Mosaic(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadWithGdal(cog).pixels, out.pixels);
        EXPECT_EQ(DeclaredNodata(cog), std::optional<double>(c.fill));
    }
}

// Twelve sheets over each other, each a few pixels on: every row holds
// twelve layers, so a few MiB of layer lines hold fewer rows than a chunk of
// the mosaic, and the rows are composed in more pieces. Laid by the host
// (a fill value asks for layers) they are the engine's own rows, byte for
// byte, in one process and in bands.
TEST_F(GeoTiffSources, ManySheetsOverEachOtherInLayers) {
    std::vector<std::string> sheets;
    for (int k = 0; k < 12; ++k) {
        GeoSheet s;
        s.bands = 1;
        s.width = 2000;
        s.height = 400;
        s.seed = uint32_t(k + 1);
        s.transform = {500000.0 + 3 * k, 1, 0, 4100000.0 - 2 * k, 0, -1};
        sheets.push_back(Sheet("stack-" + std::to_string(k) + ".tif", s));
    }
    const std::string plain = root_ + "/plain.tif";
    std::vector<std::string> args{"-q", "-o", plain};
    args.insert(args.end(), sheets.begin(), sheets.end());
    ASSERT_EQ(Mosaic(args).exitCode, 0);
    for (const bool bands : {false, true}) {
        SCOPED_TRACE(bands ? "in bands" : "in one process");
        const std::string layered = root_ + (bands ? "/bands.tif" : "/layered.tif");
        args[2] = layered;
        std::vector<std::string> more{"--dstnodata", "255"};
        if (bands) more.insert(more.end(), {"--jobs", "2", "--band-rows", "150"});
        more.insert(more.end(), args.begin(), args.end());
        const ChildResult r = Mosaic(more);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadFile(layered) == ReadFile(plain));
    }
}

// --srcnodata values that do not fit the sheets' samples are a usage error
// before anything is reported or written, in one process as in bands.
TEST_F(GeoTiffSources, NodataValuesMustFitTheSamples) {
    GeoSheet grey;
    grey.bands = 1;
    const std::string sheet = Sheet("grey.tif", grey);
    for (const bool bands : {false, true}) {
        SCOPED_TRACE(bands ? "in bands" : "in one process");
        std::vector<std::string> args{"--report", "--srcnodata", "0 0", "-o", root_ + "/m.tif", sheet};
        if (bands) args.insert(args.end(), {"--jobs", "2", "--band-rows", "7"});
        const ChildResult r = Mosaic(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(
            r.err.find("quilvane-mosaic: --srcnodata gives 2 values; the sources have 1 sample per pixel"),
            std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("nodata:"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(root_ + "/m.tif"));
    }
}

// External overviews beside the TIFF; the TIFF is the same file as without.
TEST_F(GeoTiffSources, OverviewsGoBesideAnUnchangedTiff) {
    GeoSheet s;
    s.width = 300;
    s.height = 40;
    const std::string sheet = Sheet("wide.tif", s);
    const std::string plain = root_ + "/plain.tif", withOverviews = root_ + "/overviews.tif";
    ChildResult r = Mosaic({"-o", plain, sheet});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Mosaic({"--overviews", "-o", withOverviews, sheet});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(plain), ReadFile(withOverviews));
    EXPECT_FALSE(fs::exists(plain + ".ovr"));
    ASSERT_TRUE(fs::exists(withOverviews + ".ovr"));
    const GdalImage out = ReadWithGdal(withOverviews, false);
    EXPECT_EQ(out.overviews, 1);
    EXPECT_TRUE(SameCrs(out.crsWkt, "EPSG:32633"));
}

// Ctrl-C while a converter runs: the job's working folder goes with the
// rest of the job. A stand-in converter notes that it started and waits.
TEST_F(GeoTiffSources, InterruptionRemovesTheWorkingFolder) {
    GeoSheet s;
    const std::string sheet = Sheet("a.tif", s);
    const std::string bin = root_ + "/bin", out = root_ + "/out";
    fs::create_directory(bin);
    fs::create_directory(out);
    ASSERT_EQ(symlink(QUILVANE_STANDIN_CONVERTER, (bin + "/lindorra").c_str()), 0);
    ChildOptions options;
    options.args = {"-q", "-f", "lindorra", "--converter-dir", bin, "-o", out + "/mosaic.tif", sheet};
    Child mosaic(QUILVANE_MOSAIC, options);
    ASSERT_GT(mosaic.Pid(), 0);
    bool started = false;
    for (int i = 0; i < 1200 && !started; ++i) {
        started = fs::exists(out + "/converter-started");
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(WorkFolders(), 1u) << "the job's working folder, while it runs";
    kill(mosaic.Pid(), SIGINT);
    const ChildResult r = mosaic.Wait();
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("interrupted (SIGINT)"), std::string::npos) << r.err;
    EXPECT_EQ(WorkFolders(), 0u);
    EXPECT_EQ(Entries(out), std::set<std::string>{"converter-started"});
}

}  // namespace
}  // namespace quilvane::test
