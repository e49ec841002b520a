// quilvane-mosaic in bands of rows: --rows alone, and --jobs composing a whole
// mosaic in several processes. Every output form must come out byte for byte
// as one process writes it; failures and interruptions leave nothing behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "sample_data_suite.h"
#include "sheet_grid.h"
#include "support/cog_validator.h"
#include "support/gdal_images.h"
#include "support/scoped_env.h"

namespace quilvane::test {
namespace {

// Process ids whose command line holds `text`.
std::vector<pid_t> ProcessesMentioning(const std::string& text) {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return pids;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::string line = ReadFile("/proc/" + std::string(e->d_name) + "/cmdline");
        if (line.find(text) != std::string::npos) pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

class Bands : public SampleDataSuite {
protected:
    static std::vector<std::string> Args(const std::vector<std::string>& options) {
        std::vector<std::string> args{"-q"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("--");
        args.push_back(data_.outputTable);
        args.insert(args.end(), data_.sources.begin(), data_.sources.end());
        return args;
    }
    static ChildResult Mosaic(const std::vector<std::string>& options, ChildOptions child = {}) {
        return RunProgram(QUILVANE_MOSAIC, Args(options), child);
    }
};

// The sample mosaic is 551 x 421 pixels of six sheets, RGB.
TEST_F(Bands, EveryFormAssembledFromBandsEqualsOneProcess) {
    struct Case {
        const char* name;
        const char* form;
        const char* output;
        std::vector<std::string> options;  // besides the form and output
        std::string fault;                 // for the band processes
    };
    const Case cases[] = {
        // One-row bands: the first and the last row each a band of its own.
        {"one-row bands", "tiff", "m.tif", {"--band-rows", "1", "-s", "120x12"}, ""},
        {"short bands", "raw", "m.kqr", {"--band-rows", "33"}, ""},
        {"bands splitting every sheet", "lindorra", "m.tif", {"--band-rows", "100"}, ""},
        {"a last band of one row", "ostrevo", "m.ecw", {"--band-rows", "420"}, ""},
        // Rows 421 on meet no sheet; one band is half sheets, half blank.
        {"bands meeting no sheet", "tiff", "m.tif", {"--band-rows", "100", "-s", "551x700"}, ""},
        {"insert runs", "raw", "m.kqr", {"--band-rows", "64", "--insert-runs"}, ""},
        {"bands chosen by the job count", "tiff", "m.tif", {}, ""},
        // Two processes also give GDAL two cores for the tiles and the overviews.
        {"a cloud-optimised GeoTIFF", "cog", "m.tif", {"--band-rows", "100"}, ""},
        {"overviews", "tiff", "m.tif", {"--band-rows", "100", "--overviews"}, ""},
        // Bands write their rows into place through a pipe; one that cannot
        // have one goes through a scratch file, and one whose output takes
        // no splice through a buffer.
        {"a band without a pipe", "tiff", "m.tif", {"--band-rows", "100"}, "no-pipe:100"},
        {"a band whose output takes no splice", "raw", "m.kqr", {"--band-rows", "100"}, "no-splice:100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool faulty = !c.fault.empty();
        ScopedEnv fault("QUILVANE_TEST_ONLY_BAND_FAULT", faulty ? c.fault.c_str() : nullptr);
        ScopedEnv preload("LD_PRELOAD", faulty ? QUILVANE_BAND_FAULT_PRELOAD : nullptr);
        const std::string dir = CaseDir(std::string("forms-") + std::to_string(&c - cases));
        const std::string one = dir + "/one", many = dir + "/many";
        mkdir(one.c_str(), 0755);
        mkdir(many.c_str(), 0755);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-f", c.form});
        std::vector<std::string> single = options, banded = options;
        single.insert(single.end(), {"--jobs", "1", "-o", one + "/" + c.output});
        banded.insert(banded.end(), {"--jobs", "2", "-o", many + "/" + c.output});
        const ChildResult r1 = Mosaic(single);
        ASSERT_EQ(r1.exitCode, 0) << r1.err;
        const ChildResult r2 = Mosaic(banded);
        ASSERT_EQ(r2.exitCode, 0) << r2.err;
        const std::set<std::string> files = Entries(one);
        EXPECT_EQ(Entries(many), files);
        EXPECT_FALSE(files.empty());
        for (const std::string& f : files) {
            SCOPED_TRACE(f);
            const std::string a = ReadFile(one + "/" + f), b = ReadFile(many + "/" + f);
            EXPECT_FALSE(a.empty());
            EXPECT_TRUE(a == b);
        }
    }
}

// Bands written on their own, laid end to end, are the raw row file; a band
// no sheet meets is blank.
TEST_F(Bands, RowRangesLaidEndToEndMakeTheRawRowFile) {
    const std::string dir = CaseDir("rows");
    const ChildResult whole = Mosaic({"-s", "551x700", "-f", "raw", "-o", dir + "/whole.kqr", "--jobs", "1"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::string expected = ReadFile(dir + "/whole.kqr");
    const size_t rowBytes = 551 * 3;
    ASSERT_EQ(expected.size(), rowBytes * 700);
    const std::vector<std::pair<int, int>> bands{{0, 1},     {1, 150},   {150, 420},
                                                 {420, 421}, {421, 600}, {600, 700}};
    std::string joined;
    for (const auto& [first, end] : bands) {
        const std::string band = dir + "/band-" + std::to_string(first) + ".kqr";
        const ChildResult r =
            Mosaic({"-s", "551x700", "--rows", std::to_string(first) + ":" + std::to_string(end), "-f", "raw",
                    "-o", band});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string rows = ReadFile(band);
        EXPECT_EQ(rows.size(), rowBytes * (end - first));
        joined += rows;
    }
    EXPECT_TRUE(joined == expected);
    EXPECT_EQ(ReadFile(dir + "/band-600.kqr"), std::string(rowBytes * 100, char(255)));
    // A band writes its rows and nothing else: no parameter file, no world file.
    EXPECT_EQ(Entries(dir).count("inparam.txt"), 1u);  // from the whole run
    EXPECT_EQ(Entries(dir).size(), bands.size() + 2);
}

TEST_F(Bands, BadBandOptionsAreUsageErrors) {
    const std::string dir = CaseDir("usage");
    const std::string band = dir + "/band.kqr";
    struct Case {
        std::vector<std::string> options;
        const char* message;
    };
    const Case cases[] = {
        {{"--rows", "5:3", "-f", "raw", "-o", band}, "bad row range '5:3'"},
        {{"--rows", "7:7", "-f", "raw", "-o", band}, "bad row range '7:7'"},
        {{"--rows", "5", "-f", "raw", "-o", band}, "bad row range '5'"},
        {{"--rows", "-1:3", "-f", "raw", "-o", band}, "bad row range '-1:3'"},
        {{"--rows", "400:422", "-f", "raw", "-o", band},
         "rows 400:422 lie past the output, which has 421 rows"},
        {{"--rows", "0:10", "-o", dir + "/m.tif"}, "--rows writes raw rows"},
        {{"--into", band, "-o", dir + "/m.tif"}, "--into needs --rows"},
        {{"--jobs", "0", "-o", dir + "/m.tif"}, "bad job count '0' (from 1 to 256)"},
        {{"--jobs", "two", "-o", dir + "/m.tif"}, "bad job count 'two'"},
        {{"--band-rows", "0", "-o", dir + "/m.tif"}, "bad band height '0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ChildResult r = Mosaic(c.options);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Entries(dir), std::set<std::string>{});
    }
}

// A band that fails for a real reason (a full disk here, a band process that
// dies there) fails the job with the band's own words, and no output, band
// process or temporary file is left.
TEST_F(Bands, AFailingBandFailsTheJobAndLeavesNothing) {
    struct Case {
        const char* name;
        rlim_t fileSizeLimit;
        std::string fault;
        std::vector<const char*> messages;
        std::vector<std::string> options;  // besides the output
    };
    const std::string markers = CaseDir("markers");
    const std::vector<std::string> tiff{"--band-rows", "100"};
    // A COG's bands of 128 rows, tiles of 128: they write tiles and overview rows.
    const std::vector<std::string> cog{"-f", "cog", "--co", "BLOCKSIZE=128", "--band-rows", "128"};
    const Case cases[] = {
        {"full disk", 300000, "", {"quilvane-mosaic: error: band of rows ", "cannot write row"}, tiff},
        {"a band process that dies",
         0,
         "abort-once:100:" + markers + "/abort",
         {"quilvane-mosaic: error: band of rows 100 to 199: ended by signal 6"},
         tiff},
        {"a COG's band that dies while it codes its tiles",
         0,
         "abort-once:128:" + markers + "/abort-cog",
         {"quilvane-mosaic: error: band of rows 128 to 255: ended by signal 6"},
         cog},
        // The tiles fit; the COG made of them does not.
        {"full disk for the COG", 250000, "", {"quilvane-mosaic: error: cannot write the COG '"}, cog},
        // A JPEG 2000 band that cannot write.
        {"full disk for a JPEG 2000 band",
         20000,
         "",
         {"quilvane-mosaic: error: band of rows ", "band-"},
         {"-f", "ostrevo", "-s", "551x1200", "--band-rows", "512", "-o", "m.ecw"}},

    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = CaseDir(std::string("fail-") + std::to_string(&c - cases));
        const std::string temp = CaseDir(std::string("fail-temp-") + std::to_string(&c - cases));
        ScopedEnv tmpdir("TMPDIR", temp);
        ScopedEnv fault("QUILVANE_TEST_ONLY_BAND_FAULT", c.fault);
        ScopedEnv preload("LD_PRELOAD", QUILVANE_BAND_FAULT_PRELOAD);
        ChildOptions child;
        child.fileSizeLimit = c.fileSizeLimit;
        // The output in the case's folder, named as its form wants.
        std::vector<std::string> options = c.options;
        const auto named = std::find(options.begin(), options.end(), "-o");
        if (named == options.end()) options.insert(options.end(), {"-o", "m.tif"});
        for (size_t i = 0; i + 1 < options.size(); ++i)
            if (options[i] == "-o") options[i + 1] = dir + "/" + options[i + 1];
        options.insert(options.end(), {"--jobs", "2"});
        const ChildResult r = Mosaic(options, child);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        for (const char* m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
        EXPECT_EQ(Entries(dir), std::set<std::string>{});
        EXPECT_EQ(Entries(temp), std::set<std::string>{});
        EXPECT_TRUE(ProcessesMentioning(dir).empty());
    }
}

// A file at the output's path that the job cannot open for writing (here a
// running program) is left as it was, whether the mosaic is composed in one
// process or in bands: the job removes only what it made.
TEST_F(Bands, AnOutputTheJobCannotOpenIsLeftAsItWas) {
    const std::string dir = CaseDir("busy");
    const std::string output = dir + "/m.tif";
    const std::string program = ReadFile("/bin/sleep");
    ASSERT_FALSE(program.empty());
    WriteFile(output, program);
    ASSERT_EQ(chmod(output.c_str(), 0755), 0);
    ChildOptions sleeping;
    sleeping.args = {"60"};
    Child busy(output, sleeping);
    ASSERT_GT(busy.Pid(), 0);
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const ChildResult r = Mosaic({"--jobs", jobs, "--band-rows", "100", "-o", output});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("cannot create output '" + output + "': Text file busy"), std::string::npos)
            << r.err;
        EXPECT_TRUE(ReadFile(output) == program);
    }
    kill(busy.Pid(), SIGTERM);
    busy.Wait();
}

// Ctrl-C, a termination request or a hang-up (a closed terminal) for the
// job stops every band process and leaves nothing.
TEST_F(Bands, AnInterruptionStopsEveryBand) {
    struct Case {
        int signal;
        std::vector<std::string> options;
        const char* band;  // the first row of the band that waits, and its rows
        const char* rows;
        const char* said;
    };
    const std::vector<std::string> tiff{"--band-rows", "100"};
    const Case cases[] = {
        {SIGINT, tiff, "100", "100:200", "interrupted; '"},
        {SIGTERM, tiff, "100", "100:200", "interrupted; '"},
        {SIGHUP, tiff, "100", "100:200", "interrupted; '"},
        // A COG's band stopped while it codes its tiles: the tiles go too.
        {SIGINT,
         {"-f", "cog", "--co", "BLOCKSIZE=128", "--band-rows", "128"},
         "128",
         "128:256",
         "quilvane-mosaic: error: interrupted"},
    };
    for (const Case& c : cases) {
        const int signal = c.signal;
        SCOPED_TRACE(signal);
        const std::string dir = CaseDir("interrupt-" + std::to_string(&c - cases));
        const std::string output = dir + "/m.tif";
        // One band waits for a signal; the others finish.
        ScopedEnv fault("QUILVANE_TEST_ONLY_BAND_FAULT", std::string("hang:") + c.band);
        ScopedEnv preload("LD_PRELOAD", QUILVANE_BAND_FAULT_PRELOAD);
        ChildOptions options;
        std::vector<std::string> job = c.options;
        job.insert(job.end(), {"--jobs", "2", "-o", output});
        options.args = Args(job);
        Child mosaic(QUILVANE_MOSAIC, options);
        ASSERT_GT(mosaic.Pid(), 0);
        bool running = false;
        for (int i = 0; i < 1200 && !running; ++i) {
            for (pid_t pid : ProcessesMentioning(c.rows))
                running = running || ReadFile("/proc/" + std::to_string(pid) + "/cmdline").find(dir) !=
                                         std::string::npos;
            if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(running);
        kill(mosaic.Pid(), signal);
        const ChildResult r = mosaic.Wait();
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(Entries(dir), std::set<std::string>{});
        EXPECT_TRUE(ProcessesMentioning(dir).empty());
    }
}

// -f cog in bands: each band composes its rows and codes its tiles and the
// overviews inside it; the job makes the top overviews and lays out the
// file. GDAL's COG driver, made to write the same mosaic from its raw rows
// (SPARSE_OK is an option only it takes), is the reference: the same pixels
// at every level (AVERAGE within a grey level), the same placement and CRS,
// and GDAL's validator passes the layout. Nothing else stays behind.
TEST_F(Bands, ACogFromBandsIsGdalsCogOfTheSameMosaic) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool nearest;
    };
    const Case cases[] = {
        {"one process, one band", {"--jobs", "1"}, false},
        {"four bands of one tile row", {"--jobs", "2", "--co", "BLOCKSIZE=128", "--band-rows", "128"}, false},
        // Rows 421 on meet no sheet: those bands are made by the job itself.
        {"nearest, bands past the sheets",
         {"--jobs", "2", "--co", "BLOCKSIZE=128", "--band-rows", "128", "--co", "RESAMPLING=NEAREST", "-s",
          "551x700"},
         true},
        {"LZW, nodata, three processes",
         {"--jobs", "3", "--co", "BLOCKSIZE=256", "--co", "COMPRESS=LZW", "--dstnodata", "0", "--band-rows",
          "256"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = CaseDir(std::string("cog-") + std::to_string(&c - cases));
        const std::string ours = dir + "/ours.tif", gdal = dir + "/gdal.tif";
        std::vector<std::string> banded = c.options, byGdal = c.options;
        banded.insert(banded.end(), {"-f", "cog", "-o", ours});
        byGdal.insert(byGdal.end(), {"-f", "cog", "--co", "SPARSE_OK=FALSE", "-o", gdal});
        const ChildResult r1 = Mosaic(banded);
        ASSERT_EQ(r1.exitCode, 0) << r1.err;
        const ChildResult r2 = Mosaic(byGdal);
        ASSERT_EQ(r2.exitCode, 0) << r2.err;
        EXPECT_EQ(Entries(dir), (std::set<std::string>{"gdal.tif", "ours.tif"}));
        const ChildResult valid = ValidateCog(ours);
        EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
        const GdalImage a = ReadWithGdal(ours, false), b = ReadWithGdal(gdal, false);
        ASSERT_TRUE(a.readable && b.readable);
        EXPECT_EQ(a.transform, b.transform);
        EXPECT_EQ(a.crsWkt, b.crsWkt);
        ASSERT_EQ(a.overviews, b.overviews);
        EXPECT_GT(a.overviews, 0);
        for (int level = -1; level < a.overviews; ++level) {
            SCOPED_TRACE("overview " + std::to_string(level));
            int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
            const std::vector<uint8_t> p = ReadLevelWithGdal(ours, level, &w1, &h1);
            const std::vector<uint8_t> q = ReadLevelWithGdal(gdal, level, &w2, &h2);
            ASSERT_EQ(std::make_pair(w1, h1), std::make_pair(w2, h2));
            ASSERT_EQ(p.size(), q.size());
            ASSERT_FALSE(p.empty());
            int worst = 0;
            for (size_t i = 0; i < p.size(); ++i) worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
            EXPECT_LE(worst, level < 0 || c.nearest ? 0 : 1);
        }
    }
}

// -f ostrevo in bands: each band codes its rows of tiles through the
// compression layer's classic coder, and the job puts one JP2 together.
// ostrevo on the same mosaic's raw rows (--jobs 1) is the reference: the
// same size and bands as GDAL and OpenJPEG decode them, a size within 1 %
// and a PSNR within 0.3 dB of its (a band's own header takes a few bytes
// from the budget of each of its tiles, so two-tile bands here may stop a
// coding pass sooner), and rows no sheet meets made by the job itself.
TEST_F(Bands, AJpeg2000FromBandsIsOstrevosImage) {
    const std::string dir = CaseDir("jp2");
    // The classic coder's bands share out the ratio tile by tile as one
    // process does. The fast coder's bands each steer to their share of it
    // alone, one band per process by default: here the sheets' rows and
    // blank rows below them, then a band of blank rows the job codes itself.
    // Its tiles are 480 rows high at this height (512 would leave a last
    // row of 6), so its bands are cut elsewhere than the classic coder's.
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "--fast" : "classic");
        const std::string name = fast ? "fast" : "classic";
        const std::vector<std::string> size{"-s", fast ? "551x1030" : "551x1200"};
        auto with = [&](std::vector<std::string> options) {
            options.insert(options.begin(), size.begin(), size.end());
            return options;
        };
        const std::string raw = dir + "/" + name + ".kqr";
        ASSERT_EQ(Mosaic(with({"--jobs", "1", "-f", "raw", "-o", raw})).exitCode, 0);
        const std::string rows = ReadFile(raw);
        std::remove(raw.c_str());
        std::remove((dir + "/inparam.txt").c_str());
        const auto psnr = [&](const std::vector<uint8_t>& pixels) {
            double sum = 0;
            for (size_t i = 0; i < pixels.size(); ++i) {
                const double d = double(pixels[i]) - double(uint8_t(rows[i]));
                sum += d * d;
            }
            return 10 * std::log10(255.0 * 255.0 / (sum / double(pixels.size())));
        };
        const std::string ours = dir + "/" + name + "-bands.ecw", theirs = dir + "/" + name + "-ostrevo.ecw";
        std::vector<std::string> coder{"-f", "ostrevo"};
        if (fast) coder.push_back("--fast");
        std::vector<std::string> one = with({"--jobs", "1", "-o", theirs});
        std::vector<std::string> banded = with({"--jobs", "2", "-o", ours});
        if (!fast) banded.insert(banded.end(), {"--band-rows", "512"});
        one.insert(one.end(), coder.begin(), coder.end());
        banded.insert(banded.end(), coder.begin(), coder.end());
        const ChildResult a1 = Mosaic(one);
        ASSERT_EQ(a1.exitCode, 0) << a1.err;
        const ChildResult b1 = Mosaic(banded);
        ASSERT_EQ(b1.exitCode, 0) << b1.err;
        const GdalImage a = ReadWithGdal(ours), b = ReadWithGdal(theirs);
        ASSERT_TRUE(a.readable && b.readable);
        ASSERT_EQ(a.pixels.size(), rows.size());
        ASSERT_EQ(b.pixels.size(), rows.size());
        EXPECT_NEAR(psnr(a.pixels), psnr(b.pixels), 0.3);
        // The mostly blank mosaic stays under ostrevo's ratio of 10 either way.
        EXPECT_NEAR(double(ReadFile(ours).size()) / double(ReadFile(theirs).size()), 1.0, fast ? 0.1 : 0.01);
        // OpenJPEG's own decoder reads what GDAL reads.
        if (std::string(QUILVANE_OPJ_DECOMPRESS).empty()) continue;
        const std::string decoded = dir + "/" + name + "-bands.tif";
        ChildOptions decode;
        decode.args = {"-i", ours, "-o", decoded};
        const ChildResult opj = RunChild(QUILVANE_OPJ_DECOMPRESS, decode);
        ASSERT_EQ(opj.exitCode, 0) << opj.out << opj.err;
        EXPECT_TRUE(ReadWithGdal(decoded).pixels == a.pixels);
        std::remove(decoded.c_str());
    }
    // ostrevo took its raw rows and their inparam.txt; the bands left nothing.
    EXPECT_EQ(Entries(dir),
              (std::set<std::string>{"classic-bands.ecw", "classic-bands.eww", "classic-ostrevo.ecw",
                                     "classic-ostrevo.eww", "fast-bands.ecw", "fast-bands.eww",
                                     "fast-ostrevo.ecw", "fast-ostrevo.eww"}));
}

// Bands of a job over more sheets than a command line can name: here 300
// sheets under folders with long names, the first band's about 150 KB, with the stack
// limit setting the argument limit at 128 KiB. Each band reads its sheets
// from a list instead, and the list goes with the job.
TEST(ManySheets, BandsOverMoreSheetsThanACommandLineHolds) {
    TempDir dir;
    std::string deep = dir.Path().string();
    for (const char letter : {'a', 'b', 'c'}) {
        deep += "/" + std::string(200, letter);
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    const SheetGrid grid(deep, 20, 15);
    WriteFile(dir.File("list.txt"), SourceList(grid));
    const std::string out = dir.File("mosaic.kqr");
    ChildOptions options;
    options.stackLimit = 512 << 10;
    const ChildResult r =
        RunProgram(QUILVANE_MOSAIC,
                   {"-q", "-f", "raw", "-s", grid.Size(), "-o", out, "--jobs", "2", "--band-rows", "120",
                    deep + "/output.txt", "--sources-from", dir.File("list.txt")},
                   options);
    ASSERT_EQ(r.exitCode, 0) << r.startError << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(out) == grid.Expected());
    EXPECT_EQ(Entries(dir.Path().string()),
              (std::set<std::string>{std::string(200, 'a'), "inparam.txt", "list.txt", "mosaic.kqr"}));
}

}  // namespace
}  // namespace quilvane::test
