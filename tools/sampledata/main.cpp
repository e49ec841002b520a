// quilvane-sampledata [--grey] DIR: writes overlapping RGB (or grey) source
// sheets of a synthetic landscape with their control-point tables, the output
// table, the list of sources in composing order, and the expected mosaic with
// its world file.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "expected_mosaic.h"
#include "sheet.h"
#include "tiff_writer.h"

namespace qs = quilvane_sampledata;

namespace {

std::string Join(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

qs::Sheet AxisAligned(const std::string& name, uint32_t w, uint32_t h, double u0, double v0, double pixel,
                      qs::TiffLayout layout, bool fourPoints) {
    qs::Sheet s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.placement.u0 = u0;
    s.placement.v0 = v0;
    s.placement.m11 = 1.0 / pixel;
    s.placement.m22 = 1.0 / pixel;
    s.layout = layout;
    s.controlPoints = {{0, 0}, {long(w), 0}, {0, long(h)}};
    if (fourPoints) s.controlPoints.push_back({long(w), long(h)});
    return s;
}

// The sheets in composing order. Every origin but the last sheet's sits at a
// quarter or half metre and every scale is dyadic, so each output pixel's
// position in those sheets lies at least an eighth of a pixel from any pixel
// edge; in the last one every position is a whole pixel.
std::vector<qs::Sheet> Layout() {
    qs::TiffLayout stripped;
    stripped.rowsPerStrip = 8;
    qs::TiffLayout tiled64;
    tiled64.tiled = true;
    qs::TiffLayout strippedLzw;
    strippedLzw.rowsPerStrip = 16;
    strippedLzw.lzw = true;
    qs::TiffLayout tiled48x32;
    tiled48x32.tiled = true;
    tiled48x32.tileWidth = 48;
    tiled48x32.tileLength = 32;
    std::vector<qs::Sheet> sheets;
    // North-west, reaching past column and row 0 of the output.
    sheets.push_back(AxisAligned("sheet-nw", 280, 230, -20.5, -10.5, 1.0, stripped, false));
    sheets.push_back(AxisAligned("sheet-ne", 300, 220, 240.5, 5.5, 1.0, tiled64, true));
    // Twice the resolution of the output.
    sheets.push_back(AxisAligned("sheet-sw", 520, 420, 10.25, 200.25, 0.5, strippedLzw, true));
    sheets.push_back(AxisAligned("sheet-se", 290, 210, 260.5, 210.5, 1.0, tiled48x32, true));

    // Rotated by about 34 degrees with 1.109 m pixels; control points at
    // multiples of 13 pixels fall on whole metres.
    qs::Sheet rot;
    rot.name = "sheet-rotated";
    rot.width = 234;
    rot.height = 234;
    rot.placement.u0 = 100.5;
    rot.placement.v0 = 160.5;
    rot.placement.m11 = 0.75;
    rot.placement.m12 = -0.5;
    rot.placement.m21 = 0.5;
    rot.placement.m22 = 0.75;
    rot.layout.tiled = true;
    rot.layout.tileWidth = 32;
    rot.layout.tileLength = 32;
    rot.layout.lzw = true;
    rot.controlPoints = {{0, 0}, {234, 0}, {0, 234}, {234, 234}, {117, 117}};
    // The corners form a parallelogram in map metres, so +1, -1, -1, +1 is
    // orthogonal to the metres-to-raster design: as a scanned sheet's
    // digitising error it shows in the report and changes no pixel.
    rot.columnErrors = {1, -1, -1, 1, 0};
    sheets.push_back(rot);

    // Cut from the output's own grid (1 m pixels on whole metres), as most
    // sheets of a real archive are: every output pixel over it lies exactly
    // on one of its pixels, and the mosaic takes that pixel unchanged. Last,
    // so it wins over the seam of three sheets beneath it.
    qs::TiffLayout tiledLzw;
    tiledLzw.tiled = true;
    tiledLzw.lzw = true;
    qs::Sheet grid = AxisAligned("sheet-grid", 160, 120, 360.0, 180.0, 1.0, tiledLzw, true);
    grid.controlPoints.push_back({56, 78});  // one inner point besides the corners
    sheets.push_back(grid);
    return sheets;
}

std::string OutputTable(uint32_t width, uint32_t height) {
    std::string text = "Control points of the mosaic: (map X,map Y) (column,row)\n";
    const long corners[4][2] = {{0, 0}, {long(width), 0}, {0, long(height)}, {long(width), long(height)}};
    int k = 0;
    for (const auto& c : corners) {
        char line[160];
        std::snprintf(line, sizeof line, "Label%d (%.3f,%.3f) (%ld,%ld)\n", ++k, qs::kOriginX + c[0],
                      qs::kOriginY - c[1], c[0], c[1]);
        text += line;
    }
    return text;
}

const char kUsage[] =
    "usage: quilvane-sampledata [--grey] DIR\n"
    "\n"
    "Writes sample data for quilvane-mosaic into DIR (made if missing): six\n"
    "overlapping source sheets of a synthetic landscape (TIFFs, stripped, tiled and\n"
    "LZW, with their control-point tables), sources.lst (the tables in composing\n"
    "order), output.txt (the mosaic's table), and expected.tif with expected.tfw\n"
    "(the mosaic worked out independently of the engine).\n"
    "\n"
    "  --grey      grey sheets instead of RGB\n"
    "  -h, --help  this text\n"
    "  --version   the program's version\n"
    "  --          the next argument is DIR, even when it starts with '-'\n";

// One line to standard error and exit code 2, as for any usage error.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "quilvane-sampledata: %s (see quilvane-sampledata --help)\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool grey = false;
    std::vector<std::string> dirs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (a == "--version") {
            std::printf("quilvane-sampledata %s\n", QUILVANE_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (a == "--grey") {
            grey = true;
        } else if (a == "--") {
            dirs.insert(dirs.end(), argv + i + 1, argv + argc);
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option '" + a + "'");
        } else {
            dirs.push_back(a);
        }
    }
    if (dirs.empty()) return UsageError("no directory given");
    if (dirs.size() > 1) return UsageError("one directory expected, not " + std::to_string(dirs.size()));
    const std::string dir = dirs.front();
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "quilvane-sampledata: cannot create directory '%s': %s\n", dir.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const uint16_t samples = grey ? 1 : 3;
    try {
        std::vector<qs::Sheet> sheets = Layout();
        std::string list;
        for (qs::Sheet& s : sheets) {
            s.Render(samples);
            qs::WriteTiff(Join(dir, s.name + ".tif"), s.width, s.height, samples, s.pixels, s.layout);
            qs::WriteTextFile(Join(dir, s.name + ".txt"), s.TableText());
            list += s.name + ".txt\n";
        }
        qs::WriteTextFile(Join(dir, "sources.lst"), list);

        uint32_t width = 0, height = 0;
        qs::MosaicSize(sheets, &width, &height);
        qs::WriteTextFile(Join(dir, "output.txt"), OutputTable(width, height));
        const qs::ExpectedMosaic expected = qs::ComposeExpected(sheets, width, height, 0.1);
        // libtiff's default strips, as the engine writes them, so that
        // tiffcmp can compare the two directly.
        qs::TiffLayout plain;
        plain.rowsPerStrip = 0;
        qs::WriteTiff(Join(dir, "expected.tif"), width, height, samples, expected.pixels, plain);
        // 1 m pixels, north up; the origin is the top-left pixel's top-left
        // corner, and a world file gives that pixel's centre.
        char world[256];
        std::snprintf(world, sizeof world, "1.0\n0.0\n0.0\n-1.0\n%.3f\n%.3f\n", qs::kOriginX + 0.5,
                      qs::kOriginY - 0.5);
        qs::WriteTextFile(Join(dir, "expected.tfw"), world);
        std::printf(
            "Sample data in %s: %zu %s source sheets (sources.lst), output table output.txt,\n"
            "expected mosaic expected.tif (%u x %u pixels)\n",
            dir.c_str(), sheets.size(), grey ? "grey" : "RGB", width, height);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quilvane-sampledata: %s\n", e.what());
        return 1;
    }
    return 0;
}
