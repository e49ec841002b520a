// The command lines of quilvane-mosaic and quilvane-sampledata: --help,
// --version, and one line pointing to --help for anything they do not know.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixtures.h"

namespace quilvane::test {
namespace {

TEST(CommandLine, HelpVersionAndUnknownOptions) {
    // The program paths are kept as strings so that each case can point at one of them; both must
    // outlive cases.
    const std::string mosaic = QUILVANE_MOSAIC, sampledata = QUILVANE_SAMPLEDATA;
    struct Case {
        const std::string* program;
        std::vector<std::string> args;
        int code;
        std::vector<std::string> out;  // pieces of standard output
        std::string err;               // all of standard error
    };
    // A leading space and a trailing newline, so --version must print the program name, one space
    // and the version on a line of its own.
    const std::string version = std::string(" ") + QUILVANE_VERSION + "\n";
    // --help wins over everything else on the line, even an unknown option after it (the third
    // case exits 0). Every failing case exits 2 with one line on standard error that points to
    // --help.
    const Case cases[] = {
        {&mosaic,
         {"--help"},
         0,
         {"usage: quilvane-mosaic [options] -o OUT SOURCE...\n",
          "       quilvane-mosaic [options] OUTPUT_TABLE SOURCE...\n", "\"Label\"", "(column,row)",
          "Label1 (500000.0,4100000.0) (0,0)", "positions are pixel corners", "contains",
          "centre of the top-left pixel, position (0.5, 0.5)", "last four characters +",
          "JPEG 2000, lossy 10:1", "--tr XRES [YRES]", "--tap", "Cloud Optimized GeoTIFF"},
         ""},
        {&mosaic, {"-h"}, 0, {"usage: quilvane-mosaic"}, ""},
        {&mosaic, {"out.txt", "a.txt", "--help", "--bogus"}, 0, {"usage: quilvane-mosaic"}, ""},
        {&mosaic, {"--version"}, 0, {"quilvane-mosaic" + version}, ""},
        {&mosaic,
         {"out.txt", "a.txt", "-o", "m.tif", "--bogus"},
         2,
         {},
         "quilvane-mosaic: unknown option '--bogus' (see quilvane-mosaic --help)\n"},
        {&mosaic, {}, 2, {}, "quilvane-mosaic: no sources given (see quilvane-mosaic --help)\n"},
        {&sampledata, {"--help"}, 0, {"usage: quilvane-sampledata [--grey] DIR"}, ""},
        {&sampledata, {"-h"}, 0, {"usage: quilvane-sampledata"}, ""},
        {&sampledata, {"--version"}, 0, {"quilvane-sampledata" + version}, ""},
        {&sampledata,
         {"--bogus", "dir"},
         2,
         {},
         "quilvane-sampledata: unknown option '--bogus' (see quilvane-sampledata --help)\n"},
        {&sampledata,
         {},
         2,
         {},
         "quilvane-sampledata: no directory given (see quilvane-sampledata --help)\n"},
        {&sampledata,
         {"a", "b"},
         2,
         {},
         "quilvane-sampledata: one directory expected, not 2 (see quilvane-sampledata --help)\n"},
    };
    // The programs run in an empty folder of their own, so that anything they create relative to
    // the working folder shows up in Entries.
    const TempDir scratch;
    const std::string cwd = scratch.File("cwd");
    mkdir(cwd.c_str(), 0755);
    for (const Case& c : cases) {
        // The command line goes into the trace, so a failure names the case that broke.
        std::string trace = *c.program;
        for (const std::string& a : c.args) trace += " " + a;
        SCOPED_TRACE(trace);
        ChildOptions setup;
        setup.cwd = cwd;
        const ChildResult r = RunProgram(*c.program, c.args, setup);
        EXPECT_EQ(r.exitCode, c.code);
        // Each piece only has to be found somewhere in standard output; their order is not
        // checked.
        for (const std::string& piece : c.out) EXPECT_NE(r.out.find(piece), std::string::npos) << r.out;
        // A failing run must print nothing to standard output, only its one error line.
        if (c.code != 0) {
            EXPECT_EQ(r.out, "");
        }
        // Standard error is compared whole, so a successful run must leave it empty and a failing
        // one must say exactly the one line.
        EXPECT_EQ(r.err, c.err);
        // Nothing is written anywhere, in particular no folder named "--help".
        EXPECT_EQ(Entries(cwd), std::set<std::string>{});
    }
}

// An option-like name is a folder after "--".
TEST(CommandLine, SampleDataTakesAnyFolderNameAfterDoubleDash) {
    const TempDir scratch;
    ChildOptions setup;
    setup.cwd = scratch.Path();
    // Once "--" has ended the options, "--help" is taken as the folder name, not as a request for
    // usage.
    const ChildResult r = RunProgram(QUILVANE_SAMPLEDATA, {"--grey", "--", "--help"}, setup);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The folder is created relative to the child's working folder, and the sample data lands
    // inside it.
    EXPECT_TRUE(Exists(scratch.File("--help/output.txt")));
}

}  // namespace
}  // namespace quilvane::test
