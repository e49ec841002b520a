// What the arguments are: one that cannot be read at all is named as what it
// was given as (a pattern that matched nothing, a folder, an image, a table).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sample_data_suite.h"

namespace quilvane::test {
namespace {

// Takes the sample data (data_, with its sources and output table) and per-case folders (CaseDir)
// from SampleDataSuite.
class JobInputs : public SampleDataSuite {};

TEST_F(JobInputs, AnArgumentThatCannotBeReadIsNamedAsWhatItWasGivenAs) {
    const std::string dir = CaseDir("unreadable");
    const std::string folder = CaseDir("unreadable/sheets");
    const std::string out = dir + "/m.tif";
    // A real source image, so that in the image-first case only the first argument is unreadable.
    const std::string sheet = data_.sources.front();
    // The expected text is built from the platform's own wording for a missing file rather than
    // written out.
    const std::string noSuchFile = std::strerror(ENOENT);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string said;
    };
    // A pattern matching nothing or a folder ends the run with exit code 2, while an image or
    // table that cannot be read ends it with 1. The upper-case .TIF is still named as a source
    // image.
    const Case cases[] = {
        {"a pattern that matched nothing",
         {"-o", out, dir + "/nomatch/*.tif"},
         2,
         "no file matches '" + dir + "/nomatch/*.tif'"},
        {"a folder first",
         {"-o", out, folder},
         2,
         "'" + folder + "' is a folder, not a table or a source image"},
        {"an image first",
         {"--tr", "1", "-o", out, dir + "/nosuch.TIF", sheet},
         1,
         "cannot read source image '" + dir + "/nosuch.TIF': " + noSuchFile},
        {"an image later",
         {"-o", out, data_.outputTable, dir + "/nosuch.tif"},
         1,
         "cannot read source image '" + dir + "/nosuch.tif': " + noSuchFile},
        {"a table",
         {"-o", out, data_.outputTable, dir + "/nosuch.txt"},
         1,
         "cannot read table '" + dir + "/nosuch.txt': " + noSuchFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message need only appear somewhere in standard error, so other lines may come before
        // or after it.
        const ChildResult r = RunProgram(QUILVANE_MOSAIC, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace quilvane::test
