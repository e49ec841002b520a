// Composes realistic mosaics through the engine's exports, the way a host
// drives it, and prints output megapixels per second and peak memory.
// Makes its own sources (TIFF + control-point table + world file) on first use.
//
//   quilvane_engine_bench [--data DIR] [--keep] [aligned|rotated|rotated-lzw|grid|grid20k|big40k|SWEEP ...]
//
// --keep leaves each mosaic's raw row file (DIR/NAME.kqr), so that the
// outputs of two builds can be compared byte for byte.
//
// SWEEP is sweep-SET-LAYOUT-DEGREES, the angle sweep's sheet sets: SET 4x4000
// (2 x 2 sheets of 4000 x 4000 whose centres lie 3800 m apart) or 2x8000 (two
// of 8000 x 8000 side by side, 7600 m apart), 1 m pixels, each sheet turned
// about its centre by DEGREES; LAYOUT strip1 (uncompressed, one row per
// strip), lzw16 (LZW with the horizontal predictor, 16 rows per strip),
// tile256 (uncompressed 256 x 256 tiles) or jpeg512 (JPEG YCbCr 512 x 512
// tiles). The output is the sheets' union on the 1 m grid, as quilvane-mosaic
// and gdalwarp -tap would make it; DIR/NAME.grid holds its extent and size
// for gdalwarp. The images are written once per set and layout; each angle
// has its own tables and world files beside links to them.
//
// Every scenario runs in a child process of its own, so its peak resident
// memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quilvane/quilvane.h"

namespace {

namespace fs = std::filesystem;

// How a source image is stored.
enum class Storage { Strips1, Lzw32, Lzw16, Tiles256, Jpeg512 };

struct SourceSpec {
    std::string name;
    uint32_t width, height;
    double originX, originY;  // map position of raster corner (0, 0)
    double pixel;             // metres per pixel
    double degrees;           // rotation of the raster axes
    Storage storage;
    std::string image;  // the image file's name when another's (a link), else empty
};

struct Scenario {
    std::string name;
    uint32_t outWidth, outHeight;
    std::vector<SourceSpec> sources;
    double outX = 0.0, outY = 0.0;  // map position of output corner (0, 0)
};

double MeterX(const SourceSpec& s, double c, double r) {
    const double a = s.degrees * M_PI / 180.0;
    return s.originX + s.pixel * (std::cos(a) * c + std::sin(a) * r);
}
double MeterY(const SourceSpec& s, double c, double r) {
    const double a = s.degrees * M_PI / 180.0;
    return s.originY + s.pixel * (std::sin(a) * c - std::cos(a) * r);
}

// Placed so that rotating about the centre keeps the mosaic's layout.
SourceSpec Placed(const std::string& name, uint32_t w, uint32_t h, double cx, double cy, double pixel,
                  double degrees, Storage storage) {
    SourceSpec s{name, w, h, 0, 0, pixel, degrees, storage, {}};
    const double a = degrees * M_PI / 180.0;
    const double hc = w / 2.0, hr = h / 2.0;
    s.originX = cx - pixel * (std::cos(a) * hc + std::sin(a) * hr);
    s.originY = cy - pixel * (std::sin(a) * hc - std::cos(a) * hr);
    return s;
}

Scenario FourSources(const std::string& name, double degrees, Storage storage) {
    // 4000 x 4000 sources of 1.1 m pixels on an 8000 m square: 800 m overlap.
    Scenario sc{name, 8000, 8000, {}};
    const double side = 4000 * 1.1;
    int k = 0;
    for (double cy : {8000.0 - side / 2, side / 2})
        for (double cx : {side / 2, 8000.0 - side / 2})
            sc.sources.push_back(
                Placed(name + "_" + std::to_string(k++), 4000, 4000, cx, cy, 1.1, degrees, storage));
    return sc;
}

Scenario Grid() {
    Scenario sc{"grid", 10000, 10000, {}};
    for (int gy = 0; gy < 10; ++gy)
        for (int gx = 0; gx < 10; ++gx)
            sc.sources.push_back(Placed("grid_" + std::to_string(gy * 10 + gx), 1000, 1000, gx * 1000 + 500.0,
                                        10000 - (gy * 1000 + 500.0), 1.0, 0.0, Storage::Strips1));
    return sc;
}

// 5 x 5 sheets of 4000 x 4000 at 1 m, side by side: a 20 000 x 20 000 mosaic.
Scenario Grid20k() {
    Scenario sc{"grid20k", 20000, 20000, {}};
    for (int gy = 0; gy < 5; ++gy)
        for (int gx = 0; gx < 5; ++gx)
            sc.sources.push_back(Placed("grid20k_" + std::to_string(gy * 5 + gx), 4000, 4000,
                                        gx * 4000 + 2000.0, 20000 - (gy * 4000 + 2000.0), 1.0, 0.0,
                                        Storage::Strips1));
    return sc;
}

// 2 x 2 sheets of 4000 x 4000 at 5 m on a 1 m grid: a 40 000 x 40 000
// mosaic, for what its processes hold at that size, from 200 MB of sheets.
Scenario Big40k() {
    Scenario sc{"big40k", 40000, 40000, {}};
    for (int gy = 0; gy < 2; ++gy)
        for (int gx = 0; gx < 2; ++gx)
            sc.sources.push_back(Placed("big40k_" + std::to_string(gy * 2 + gx), 4000, 4000,
                                        gx * 20000 + 10000.0, 40000 - (gy * 20000 + 10000.0), 5.0, 0.0,
                                        Storage::Strips1));
    return sc;
}

// Smooth gradients with a little texture: compresses like imagery.
void FillPixels(uint8_t* out, uint32_t x0, uint32_t y, uint32_t n, size_t salt) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = x0 + i;
        const uint32_t tex = (x * 2654435761u ^ y * 40503u) >> 28;
        out[i * 3 + 0] = uint8_t((x / 16 + tex) & 0xFF);
        out[i * 3 + 1] = uint8_t((y / 16 + tex) & 0xFF);
        out[i * 3 + 2] = uint8_t(((x + y) / 32 + salt * 40) & 0xFF);
    }
}

bool WriteImage(const fs::path& tif, const SourceSpec& s, size_t salt) {
    const fs::path part = tif.string() + ".part";
    TIFF* t = TIFFOpen(part.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    uint32_t tile = 0;
    switch (s.storage) {
        case Storage::Strips1:
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
            break;
        case Storage::Lzw32:
        case Storage::Lzw16:
            // Archive-style LZW with multi-row strips.
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.storage == Storage::Lzw32 ? 32u : 16u);
            break;
        case Storage::Tiles256:
            tile = 256;
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            break;
        case Storage::Jpeg512:
            tile = 512;
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, 75);
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // RGB in, YCbCr stored
            break;
    }
    bool ok = true;
    if (tile == 0) {
        std::vector<uint8_t> row(size_t(s.width) * 3);
        for (uint32_t y = 0; y < s.height && ok; ++y) {
            FillPixels(row.data(), 0, y, s.width, salt);
            ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
        }
    } else {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
        std::vector<uint8_t> buffer(size_t(tile) * tile * 3);
        for (uint32_t ty = 0; ty < s.height && ok; ty += tile)
            for (uint32_t tx = 0; tx < s.width && ok; tx += tile) {
                for (uint32_t j = 0; j < tile; ++j)
                    FillPixels(buffer.data() + size_t(j) * tile * 3, tx, ty + j, tile, salt);
                ok = TIFFWriteTile(t, buffer.data(), tx, ty, 0, 0) >= 0;
            }
    }
    TIFFClose(t);
    if (!ok) return false;
    fs::rename(part, tif);
    return true;
}

bool WriteSource(const fs::path& dir, const SourceSpec& s) {
    const fs::path tif = dir / (s.name + ".tif");
    if (fs::exists(tif)) return true;
    if (s.image.empty()) {
        if (!WriteImage(tif, s, s.name.size())) return false;
    } else {
        // One image for every angle: written once, linked under this name.
        const fs::path image = dir / (s.image + ".tif");
        if (!fs::exists(image) && !WriteImage(image, s, s.image.size())) return false;
        std::error_code linked;
        fs::create_symlink(s.image + ".tif", tif, linked);
        if (linked) return false;
    }

    // Control-point table (four corners) for the engine, world file for GDAL.
    std::ofstream table(dir / (s.name + ".txt"));
    table.precision(6);
    const uint32_t corners[4][2] = {{0, 0}, {s.width, 0}, {0, s.height}, {s.width, s.height}};
    for (int k = 0; k < 4; ++k)
        table << "Label" << k + 1 << " (" << std::fixed << MeterX(s, corners[k][0], corners[k][1]) << ","
              << MeterY(s, corners[k][0], corners[k][1]) << ") (" << corners[k][0] << "," << corners[k][1]
              << ")\n";
    const double a = s.degrees * M_PI / 180.0;
    std::ofstream world(dir / (s.name + ".tfw"));
    world.precision(10);
    world << std::fixed << s.pixel * std::cos(a) << "\n"
          << s.pixel * std::sin(a) << "\n"
          << s.pixel * std::sin(a) << "\n"
          << -s.pixel * std::cos(a) << "\n"
          << MeterX(s, 0.5, 0.5) << "\n"
          << MeterY(s, 0.5, 0.5) << "\n";
    return bool(table) && bool(world);
}

bool WriteOutputTable(const fs::path& path, const Scenario& sc) {
    std::ofstream t(path);
    t.precision(6);
    t << std::fixed;
    const double x0 = sc.outX, y0 = sc.outY + sc.outHeight;
    t << "Label1 (" << x0 << "," << y0 << ") (0,0)\n"
      << "Label2 (" << x0 + sc.outWidth << "," << y0 << ") (" << sc.outWidth << ",0)\n"
      << "Label3 (" << x0 << "," << sc.outY << ") (0," << sc.outHeight << ")\n";
    // The same grid for gdalwarp: -te XMIN YMIN XMAX YMAX -ts WIDTH HEIGHT.
    std::ofstream grid(fs::path(path).replace_filename(sc.name + ".grid"));
    grid.precision(6);
    grid << std::fixed << sc.outX << " " << sc.outY << " " << sc.outX + sc.outWidth << " " << y0 << " "
         << sc.outWidth << " " << sc.outHeight << "\n";
    return bool(t) && bool(grid);
}

// An angle sweep's scenario (see the top of this file), or false for a name
// that is none.
bool SweepScenario(const std::string& name, Scenario& sc) {
    char set[16] = {}, layout[16] = {};
    double degrees = 0.0;
    if (std::sscanf(name.c_str(), "sweep-%15[^-]-%15[^-]-%lf", set, layout, &degrees) != 3) return false;
    Storage storage;
    if (std::strcmp(layout, "strip1") == 0)
        storage = Storage::Strips1;
    else if (std::strcmp(layout, "lzw16") == 0)
        storage = Storage::Lzw16;
    else if (std::strcmp(layout, "tile256") == 0)
        storage = Storage::Tiles256;
    else if (std::strcmp(layout, "jpeg512") == 0)
        storage = Storage::Jpeg512;
    else
        return false;
    std::vector<std::pair<double, double>> centres;
    uint32_t side = 0;
    if (std::strcmp(set, "4x4000") == 0) {
        side = 4000;
        centres = {{2000, 5800}, {5800, 5800}, {2000, 2000}, {5800, 2000}};
    } else if (std::strcmp(set, "2x8000") == 0) {
        side = 8000;
        centres = {{4000, 4000}, {11600, 4000}};
    } else {
        return false;
    }
    const std::string base = std::string(set) + "_" + layout;
    char angle[32];
    std::snprintf(angle, sizeof angle, "%g", degrees);
    sc.name = "sweep_" + base + "_a" + angle;
    double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300;
    for (size_t k = 0; k < centres.size(); ++k) {
        SourceSpec s = Placed(sc.name + "_" + std::to_string(k), side, side, centres[k].first,
                              centres[k].second, 1.0, degrees, storage);
        s.image = base + "_" + std::to_string(k);
        for (uint32_t c : {0u, side})
            for (uint32_t r : {0u, side}) {
                xmin = std::min(xmin, MeterX(s, c, r));
                xmax = std::max(xmax, MeterX(s, c, r));
                ymin = std::min(ymin, MeterY(s, c, r));
                ymax = std::max(ymax, MeterY(s, c, r));
            }
        sc.sources.push_back(s);
    }
    // The union, snapped outward to whole metres (gdalwarp -tap).
    sc.outX = std::floor(xmin + 1e-6);
    sc.outY = std::floor(ymin + 1e-6);
    sc.outWidth = uint32_t(std::ceil(xmax - 1e-6) - sc.outX);
    sc.outHeight = uint32_t(std::ceil(ymax - 1e-6) - sc.outY);
    return true;
}

long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct CpuTimes {
    double user, system;
};

CpuTimes CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {double(u.ru_utime.tv_sec) + u.ru_utime.tv_usec / 1e6,
            double(u.ru_stime.tv_sec) + u.ru_stime.tv_usec / 1e6};
}

int RunScenario(const fs::path& dir, const Scenario& sc, bool keep) {
    // Start the peak from what this process holds now.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long rssBefore = PeakRssKiB();
    const auto start = std::chrono::steady_clock::now();
    const CpuTimes cpuBefore = CpuSeconds();

    TiffInit();
    if (TiffCreateFile((dir / (sc.name + "_output.txt")).c_str()) != 1) return 2;
    for (const SourceSpec& s : sc.sources)
        if (TiffAddTable((dir / (s.name + ".txt")).c_str()) < 0) return 2;
    if (TiffOpenAllRasters() != 1 || TiffGetSamplesCount() != 3) return 2;
    const fs::path raw = dir / (sc.name + ".kqr");
    if (TiffCreateTmpRaster(raw.c_str()) != 1) return 2;
    const int n = int(sc.sources.size());
    for (uint32_t row = 0; row < sc.outHeight; ++row) {
        TiffMakeNewLine(sc.outWidth);
        for (int t = 0; t < n; ++t) TiffTransfomRow(t, int(row));
        if (TiffDumpCurLine(int(sc.outWidth)) != 1) return 3;
    }
    const int closed = TiffCloseTmpRaster();
    TiffCloseAllRasters();
    TiffFree();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const CpuTimes cpuAfter = CpuSeconds();
    const double user = cpuAfter.user - cpuBefore.user, sys = cpuAfter.system - cpuBefore.system;
    const double cpu = user + sys;
    const double mpx = double(sc.outWidth) * sc.outHeight / 1e6;
    // CPU time as well: on a shared machine the wall clock includes waiting.
    // User and system time apart: the system part is mostly the file I/O,
    // which any composing code pays.
    std::printf(
        "%-12s %ux%u from %zu sources: wall %.3f s = %.1f Mpx/s, cpu %.3f s = %.1f Mpx/s "
        "(user %.3f s, system %.3f s), peak RSS %.1f MiB (%.1f MiB before)\n",
        sc.name.c_str(), sc.outWidth, sc.outHeight, sc.sources.size(), seconds, mpx / seconds, cpu, mpx / cpu,
        user, sys, PeakRssKiB() / 1024.0, rssBefore / 1024.0);
    std::fflush(stdout);
    if (!keep) fs::remove(raw);
    return closed == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = fs::temp_directory_path() / "quilvane-bench";
    std::vector<std::string> wanted;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else
            wanted.push_back(argv[i]);
    }
    if (wanted.empty()) wanted = {"aligned", "rotated", "rotated-lzw", "grid"};
    TIFFSetWarningHandler(nullptr);
    fs::create_directories(dir);

    int failures = 0;
    for (const std::string& name : wanted) {
        Scenario sc;
        if (name == "aligned")
            sc = FourSources("aligned", 0.0, Storage::Strips1);
        else if (name == "rotated")
            sc = FourSources("rotated", 15.0, Storage::Strips1);
        else if (name == "rotated-lzw")
            sc = FourSources("rotatedlzw", 15.0, Storage::Lzw32);
        else if (name == "grid")
            sc = Grid();
        else if (name == "grid20k")
            sc = Grid20k();
        else if (name == "big40k")
            sc = Big40k();
        else if (!SweepScenario(name, sc)) {
            std::fprintf(stderr, "unknown scenario %s\n", name.c_str());
            return 2;
        }
        for (const SourceSpec& s : sc.sources)
            if (!WriteSource(dir, s)) {
                std::fprintf(stderr, "cannot write source %s in %s\n", s.name.c_str(), dir.c_str());
                return 2;
            }
        if (!WriteOutputTable(dir / (sc.name + "_output.txt"), sc)) return 2;

        const pid_t child = fork();
        if (child == 0) _exit(RunScenario(dir, sc, keep));
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s failed (status %d)\n", name.c_str(), status);
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
