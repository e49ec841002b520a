// Archive scale: one fixed 6000 x 6000 RGB output (36 Mpx) composed by
// quilvane-mosaic into a raw row file from grids of 4 up to 100 000 sheets, so
// that what grows with the sheet count shows apart from what the pixels cost.
// Per run: wall time, time before the first output row, peak resident memory,
// the most files open at once, and a hash of the output (the same for every
// sheet count: every grid cuts the same picture).
//
//   quilvane_archive_bench [--data DIR] [--rounds N] [--args] [--nofile N] [--mosaic PROGRAM]
//                          [--any-jobs] [--cold] [--html] [SHEETS...]
//
// SHEETS come from 4, 36, 400, 2500, 10000, 100000 (default: all). Rounds go
// through the whole series in turn (alternating, so that a noisy moment hits
// every count alike); the summary gives the best of them. 100 000 sheets run
// with the file limit at 256 (soft and hard, as `ulimit -n 256`); the others
// with the soft limit of a login session, 1024 (--nofile to change it). The
// sheets are named with --sources-from, or on the command line with --args
// (where they fit). The host composes in one process (--jobs 1) unless
// --any-jobs leaves the choice to it (or PROGRAM predates the option).
// --cold empties the page cache before every run (as root), so that the
// sheets come from the disk, as an archive's do the first time. --html runs
// every count twice a round, without and with --html DATA/report-SHEETS.html
// (the page kept for report_open.sh), and gives what the page costs: the
// difference of their wall times, its peak memory, and its size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSide = 6000;  // output pixels a side, one metre each

struct Layout {
    int sheets;
    int columns, rows;  // of the grid
    uint32_t width() const { return kSide / uint32_t(columns); }
    uint32_t height() const { return kSide / uint32_t(rows); }
};

const std::vector<Layout> kSeries = {{4, 2, 2},      {36, 6, 6},        {400, 20, 20},
                                     {2500, 50, 50}, {10000, 100, 100}, {100000, 250, 400}};

// The picture every grid cuts: output pixel (x, y) of the mosaic.
void Pixel(uint32_t x, uint32_t y, uint8_t* rgb) {
    const uint32_t tex = (x * 2654435761u ^ y * 40503u) >> 28;
    rgb[0] = uint8_t((x / 16 + tex) & 0xFF);
    rgb[1] = uint8_t((y / 16 + tex) & 0xFF);
    rgb[2] = uint8_t(((x + y) / 32) & 0xFF);
}

std::string SheetName(int k) {
    char name[32];
    std::snprintf(name, sizeof name, "s%06d", k);
    return name;
}

bool WriteSheet(const fs::path& dir, const Layout& g, int gx, int gy) {
    const std::string name = SheetName(gy * g.columns + gx);
    const uint32_t w = g.width(), h = g.height();
    const uint32_t x0 = uint32_t(gx) * w, y0 = uint32_t(gy) * h;
    TIFF* t = TIFFOpen((dir / (name + ".tif")).c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<uint8_t> row(size_t(w) * 3);
    bool ok = true;
    for (uint32_t y = 0; y < h && ok; ++y) {
        for (uint32_t x = 0; x < w; ++x) Pixel(x0 + x, y0 + y, &row[size_t(x) * 3]);
        ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
    TIFFClose(t);
    // Three corners in map metres (Y up from the bottom edge of the output).
    std::ofstream table(dir / (name + ".txt"));
    const long left = long(x0), top = long(kSide - y0);
    table << "Label1 (" << left << ".0," << top << ".0) (0,0)\n"
          << "Label2 (" << left + long(w) << ".0," << top << ".0) (" << w << ",0)\n"
          << "Label3 (" << left << ".0," << top - long(h) << ".0) (0," << h << ")\n";
    return ok && bool(table);
}

// Sheets, output table and list, made once per count (a marker says done).
bool MakeData(const fs::path& dir, const Layout& g) {
    if (fs::exists(dir / "complete")) return true;
    fs::create_directories(dir);
    std::ofstream list(dir / "sources.txt");
    list << "# " << g.sheets << " sheets of " << g.width() << " x " << g.height() << " pixels\n";
    for (int gy = 0; gy < g.rows; ++gy)
        for (int gx = 0; gx < g.columns; ++gx) {
            if (!WriteSheet(dir, g, gx, gy)) return false;
            list << (dir / (SheetName(gy * g.columns + gx) + ".txt")).string() << "\n";
        }
    std::ofstream output(dir / "output.txt");
    output << "Label1 (0.0," << kSide << ".0) (0,0)\n"
           << "Label2 (" << kSide << ".0," << kSide << ".0) (" << kSide << ",0)\n"
           << "Label3 (0.0,0.0) (0," << kSide << ")\n";
    if (!list || !output) return false;
    std::ofstream(dir / "complete") << "\n";
    return true;
}

std::vector<std::string> ListedSheets(const fs::path& dir) {
    std::vector<std::string> paths;
    std::ifstream list(dir / "sources.txt");
    std::string line;
    while (std::getline(list, line))
        if (!line.empty() && line[0] != '#') paths.push_back(line);
    return paths;
}

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

uint64_t HashFile(const fs::path& path) {
    uint64_t h = 1469598103934665603ULL;  // FNV-1a
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    while (in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            h ^= uint8_t(chunk[size_t(i)]);
            h *= 1099511628211ULL;
        }
    }
    return h;
}

struct Run {
    bool ok = false;
    double seconds = 0, beforeFirstRow = -1, cpu = 0;
    double peakMiB = 0;
    int mostFiles = -1;
    uint64_t hash = 0;
    long long pageBytes = -1;  // with --html
};

struct Settings {
    fs::path data;
    std::string mosaic, watch;
    bool onCommandLine = false;
    bool oneProcess = true;
    bool cold = false;
    bool html = false;
    rlim_t nofile = 1024;
};

// Writes back what is dirty, then drops clean pages, dentries and inodes.
bool DropPageCache() {
    sync();
    std::FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!f) return false;
    const bool written = std::fputs("3\n", f) >= 0;
    return (std::fclose(f) == 0) && written;
}

Run Compose(const Settings& s, const Layout& g, bool page) {
    const fs::path dir = s.data / ("sheets-" + std::to_string(g.sheets));
    const fs::path report = s.data / ("report-" + std::to_string(g.sheets) + ".html");
    const fs::path raw = s.data / "mosaic.kqr";
    const fs::path watchFile = s.data / "watch.txt";
    fs::remove(raw);
    fs::remove(watchFile);
    std::vector<std::string> args{
        s.mosaic, "-q", "-f", "raw", "-s", "6000x6000", "-o", raw.string(), (dir / "output.txt").string()};
    if (s.oneProcess) args.insert(args.begin() + 1, {"--jobs", "1"});
    if (page) args.insert(args.begin() + 1, {"--html", report.string()});
    if (s.onCommandLine) {
        const std::vector<std::string> sheets = ListedSheets(dir);
        args.insert(args.end(), sheets.begin(), sheets.end());
    } else {
        args.insert(args.end(), {"--sources-from", (dir / "sources.txt").string()});
    }
    Run run;
    if (s.cold && !DropPageCache()) {
        std::fprintf(stderr, "--cold: cannot empty the page cache (/proc/sys/vm/drop_caches): %s\n",
                     std::strerror(errno));
        return run;
    }
    const long long start = MonotonicNs();
    const pid_t child = fork();
    if (child == 0) {
        // 100 000 sheets as under `ulimit -n 256`; the rest with a login
        // session's soft limit under the inherited hard one.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        if (g.sheets >= 100000)
            files.rlim_cur = files.rlim_max = std::min<rlim_t>(256, files.rlim_max);
        else
            files.rlim_cur = std::min(s.nofile, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
        setenv("LD_PRELOAD", s.watch.c_str(), 1);
        setenv("QUILVANE_WATCH_FILE", watchFile.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.seconds = double(MonotonicNs() - start) / 1e9;
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    long long firstRow = -1;
    int files = -1;
    if (FILE* w = std::fopen(watchFile.c_str(), "r")) {
        if (std::fscanf(w, "%lld %d", &firstRow, &files) != 2) firstRow = -1;
        std::fclose(w);
    }
    if (firstRow > 0) run.beforeFirstRow = double(firstRow - start) / 1e9;
    run.mostFiles = files;
    if (run.ok) run.hash = HashFile(raw);
    std::error_code none;
    if (page && run.ok) run.pageBytes = (long long)fs::file_size(report, none);
    fs::remove(raw);
    fs::remove(s.data / "inparam.txt");
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    s.data = fs::temp_directory_path() / "quilvane-archive-bench";
    s.mosaic = QUILVANE_MOSAIC;
    s.watch = QUILVANE_RUN_WATCH;
    int rounds = 3;
    std::vector<Layout> wanted;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data" && i + 1 < argc) {
            s.data = argv[++i];
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--nofile" && i + 1 < argc) {
            s.nofile = rlim_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--any-jobs") {
            s.oneProcess = false;
        } else if (a == "--cold") {
            s.cold = true;
        } else if (a == "--html") {
            s.html = true;
        } else if (a == "--args") {
            s.onCommandLine = true;
        } else if (a == "--mosaic" && i + 1 < argc) {
            s.mosaic = argv[++i];
        } else {
            const int n = std::atoi(a.c_str());
            auto it =
                std::find_if(kSeries.begin(), kSeries.end(), [n](const Layout& g) { return g.sheets == n; });
            if (it == kSeries.end()) {
                std::fprintf(stderr, "unknown sheet count %s (4, 36, 400, 2500, 10000, 100000)\n", a.c_str());
                return 2;
            }
            wanted.push_back(*it);
        }
    }
    if (wanted.empty()) wanted = kSeries;
    s.data = fs::absolute(s.data);
    TIFFSetWarningHandler(nullptr);
    for (const Layout& g : wanted)
        if (!MakeData(s.data / ("sheets-" + std::to_string(g.sheets)), g)) {
            std::fprintf(stderr, "cannot write the %d sheets in %s\n", g.sheets, s.data.c_str());
            return 2;
        }

    std::printf("6000 x 6000 RGB output, raw row file, %d round(s); %s%s\n", rounds,
                s.onCommandLine ? "sheets on the command line" : "sheets through --sources-from",
                s.cold ? "; page cache emptied before each run" : "");
    std::printf("%8s %6s %5s %9s %9s %9s %10s %8s %9s  %s\n", "sheets", "round", "page", "wall s", "cpu s",
                "1st row s", "peak MiB", "files", "page MB", "output hash");
    std::map<int, Run> best, bestWithPage;
    int failures = 0;
    for (int r = 1; r <= rounds; ++r)
        for (const Layout& g : wanted)
            for (const bool page : {false, true}) {
                if (page && !s.html) continue;
                const Run run = Compose(s, g, page);
                char pageMB[32] = "-";  // a run without --html has no page to size
                if (run.pageBytes >= 0) std::snprintf(pageMB, sizeof pageMB, "%.2f", run.pageBytes / 1e6);
                std::printf("%8d %6d %5s %9.3f %9.3f %9.3f %10.1f %8d %9s  %016" PRIx64 "%s\n", g.sheets, r,
                            page ? "yes" : "no", run.seconds, run.cpu, run.beforeFirstRow, run.peakMiB,
                            run.mostFiles, pageMB, run.hash, run.ok ? "" : "  FAILED");
                std::fflush(stdout);
                if (!run.ok) {
                    ++failures;
                    continue;
                }
                Run& b = (page ? bestWithPage : best)[g.sheets];
                if (!b.ok || run.seconds < b.seconds) b = run;
            }
    // The ratios need the 4-sheet run as their reference; without it they are left out, not shown as 0.
    const Run* base = best.count(4) ? &best[4] : nullptr;
    std::printf("\nbest of %d: %8s %9s %9s %10s %8s", rounds, "sheets", "wall s", "1st row s", "peak MiB",
                "files");
    if (base) std::printf(" %10s %10s", "x time", "x memory");
    std::printf("\n");
    for (const auto& [sheets, b] : best) {
        std::printf("%20d %9.3f %9.3f %10.1f %8d", sheets, b.seconds, b.beforeFirstRow, b.peakMiB,
                    b.mostFiles);
        if (base) std::printf(" %10.2f %10.2f", b.seconds / base->seconds, b.peakMiB / base->peakMiB);
        std::printf("\n");
    }
    if (base) std::printf("(x: against 4 sheets in the same run)\n");
    if (!bestWithPage.empty()) {
        std::printf("\nthe page, best of %d: %8s %12s %14s %10s\n", rounds, "sheets", "+ wall s",
                    "+ peak MiB", "page MB");
        for (const auto& [sheets, b] : bestWithPage)
            if (best.count(sheets))
                std::printf("%28d %12.3f %14.1f %10.2f\n", sheets, b.seconds - best[sheets].seconds,
                            b.peakMiB - best[sheets].peakMiB, b.pageBytes / 1e6);
        std::printf("(+: with --html against without; pages in %s)\n", s.data.c_str());
    }
    return failures ? 1 : 0;
}
