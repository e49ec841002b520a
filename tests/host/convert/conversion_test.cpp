// quilvane-mosaic after a full disk or an interruption: no partial image
// stays at the output path; only a raw row file a converter failed on is
// kept, with its parameter file, and the message says where.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "pnm_image.h"
#include "sample_data_suite.h"

namespace quilvane::test {
namespace {

// The lines of the host's standard error that are not warnings.
std::vector<std::string> NonWarningLines(const std::string& err) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = err.substr(start, end - start);
        if (line.rfind("quilvane-mosaic: warning: ", 0) != 0) lines.push_back(line);
    }
    if (start < err.size()) lines.push_back(err.substr(start));
    return lines;
}

class NothingLeftBehind : public SampleDataSuite {
protected:
    static void SetUpTestSuite() {
        SampleDataSuite::SetUpTestSuite();
        if (HasFatalFailure()) return;
        expected_ = ReadTiff(data_.dir + "/expected.tif");
        ASSERT_TRUE(expected_.readable);
    }
    static std::vector<std::string> Args(const std::vector<std::string>& options) {
        std::vector<std::string> args{data_.outputTable};
        args.insert(args.end(), data_.sources.begin(), data_.sources.end());
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }
    static std::string Parameters(const std::string& raw) {
        return raw + "\n3\n" + std::to_string(expected_.width) + "\n" + std::to_string(expected_.height) +
               "\n";
    }

    inline static TiffImage expected_;
};

// A file-size limit makes the disk look full to the host and to the
// converter it starts.
TEST_F(NothingLeftBehind, FullDiskLeavesNoPartialImage) {
    const rlim_t rawSize = expected_.pixels.size();
    struct Case {
        const char* name;
        std::vector<std::string> options;  // besides -o
        const char* output;
        rlim_t limit;
        std::vector<std::string> messages;  // in the error line
        std::set<std::string> kept;
    };
    const Case cases[] = {
        {"engine TIFF, large",
         {"-s", "30000x30000"},
         "mosaic.tif",
         1 << 20,
         {"writing 2.7 GB uncompressed; -f cog or -f ostrevo for a compressed mosaic", "cannot write row"},
         {}},
        {"raw row file", {"-f", "lindorra"}, "mosaic.tif", 100000, {"cannot write row"}, {}},
        // The raw row file just fits; lindorra's TIFF, a little larger, does not.
        {"lindorra's TIFF",
         {"-f", "lindorra"},
         "mosaic.tif",
         rawSize,
         {"lindorra failed with exit code 1", "removed the partial '@/mosaic.tif'",
          "kept the raw row file '@/mosaic.kqr' (the only copy of the mosaic) and '@/inparam.txt'"},
         {"mosaic.kqr", "inparam.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = CaseDir(std::string("full-") + std::to_string(&c - cases));
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-o", dir + "/" + c.output});
        ChildOptions setup;
        setup.fileSizeLimit = c.limit;
        const ChildResult r = RunProgram(QUILVANE_MOSAIC, Args(options), setup);
        EXPECT_EQ(r.exitCode, 1);
        const std::vector<std::string> lines = NonWarningLines(r.err);
        ASSERT_FALSE(lines.empty());
        for (std::string m : c.messages) {
            for (size_t at; (at = m.find('@')) != std::string::npos;) m.replace(at, 1, dir);
            EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
        }
        EXPECT_EQ(lines.back().rfind("quilvane-mosaic: error: ", 0), 0u) << r.err;
        EXPECT_EQ(Entries(dir), c.kept);
        if (c.kept.count("mosaic.kqr")) {
            EXPECT_TRUE(ReadFile(dir + "/mosaic.kqr") ==
                        std::string(expected_.pixels.begin(), expected_.pixels.end()));
            EXPECT_EQ(ReadFile(dir + "/inparam.txt"), Parameters("mosaic.kqr"));
        }
    }
}

// A stand-in converter writes the start of its image and waits; the host,
// signalled, must pass the signal on, wait, and leave nothing of the job.
TEST_F(NothingLeftBehind, InterruptedConversionLeavesNothing) {
    struct Case {
        const char* form;
        const char* output;
        int signal;
        const char* message;
    };
    const Case cases[] = {
        {"lindorra", "mosaic.tif", SIGINT, "interrupted (SIGINT) during the lindorra conversion"},
        {"ostrevo", "mosaic.ecw", SIGINT, "interrupted (SIGINT) during the ostrevo conversion"},
        {"ostrevo", "mosaic.jp2", SIGTERM, "interrupted (SIGTERM) during the ostrevo conversion"},
        {"lindorra", "mosaic.tif", SIGTERM, "interrupted (SIGTERM) during the lindorra conversion"},
        {"lindorra", "mosaic.tif", SIGHUP, "interrupted (SIGHUP) during the lindorra conversion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form) + " " + c.output + " " + std::to_string(c.signal));
        const std::string dir = CaseDir(std::string("interrupt-") + std::to_string(&c - cases));
        const std::string converters = dir + "/bin";
        mkdir(converters.c_str(), 0755);
        ASSERT_EQ(symlink(QUILVANE_STANDIN_CONVERTER, (converters + "/" + c.form).c_str()), 0);
        const std::string out = dir + "/out";
        mkdir(out.c_str(), 0755);

        ChildOptions options;
        options.args = Args({"-q", "-f", c.form, "-o", out + "/" + c.output, "--converter-dir", converters});
        Child mosaic(QUILVANE_MOSAIC, options);
        const pid_t pid = mosaic.Pid();
        ASSERT_GT(pid, 0);
        // Wait until the converter runs (bounded, so that a host that never
        // starts it fails the test instead of hanging it).
        bool started = false;
        for (int i = 0; i < 1200 && !started; ++i) {
            started = Exists(out + "/converter-started");
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(started);
        kill(pid, c.signal);
        const ChildResult r = mosaic.Wait();

        EXPECT_EQ(r.exitCode, 1) << r.err;
        const std::vector<std::string> lines = NonWarningLines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << r.err;
        // Only the stand-in's own note stays: no image, raw row file or
        // parameter file, and the stand-in did receive the signal.
        EXPECT_EQ(Entries(out), std::set<std::string>{"converter-started"});
    }
}

}  // namespace
}  // namespace quilvane::test
