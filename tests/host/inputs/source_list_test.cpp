// Sources named in a list file (--sources-from), one path per line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "inputs/source_list.h"
#include "sheet_grid.h"
#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

// --sources-from: paths with spaces, comments, blank lines, CRLF, standard
// input, sources before the list; a list that is missing or names nothing.
TEST(ManySheets, SourcesFromAList) {
    TempDir dir;
    const SheetGrid grid(dir.Path().string(), 3, 2);
    const std::string expected = grid.Expected();
    std::string list = "# sheets 1 to 5\n\n";
    for (int k = 1; k < grid.Count(); ++k) list += grid.Table(k) + (k == 2 ? "\r\n" : "\n");
    list += "   \n#" + grid.Table(0) + "\n";  // blank, then a comment that names a sheet
    WriteFile(dir.File("list.txt"), list.substr(0, list.size() - 1));  // no newline at the end
    const std::string out = dir.File("m.kqr");
    const std::vector<std::string> common{
        "-q", "-f", "raw", "-s", grid.Size(), "-o", out, dir.File("output.txt"), grid.Table(0)};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> input;
    };
    const Case cases[] = {
        {"file", {"--sources-from", dir.File("list.txt")}, std::nullopt},
        {"standard input", {"--sources-from", "-"}, list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = common;
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildOptions options;
        options.input = c.input;
        std::remove(out.c_str());
        const ChildResult r = RunProgram(QUILVANE_MOSAIC, args, options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadFile(out) == expected);
    }

    WriteFile(dir.File("empty.txt"), "# nothing here\n\n");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } failures[] = {
        {{"--sources-from", dir.File("missing.txt")},
         1,
         "cannot read source list '" + dir.File("missing.txt") + "': No such file or directory"},
        {{"--sources-from", dir.Path().string()},
         1,
         "cannot read source list '" + dir.Path().string() + "': Is a directory"},
        {{"--sources-from", dir.File("empty.txt")},
         2,
         "the source list '" + dir.File("empty.txt") + "' names no sources"},
        {{"--sources-from", "-"}, 2, "the source list on standard input names no sources"},
        {{"--sources-from"}, 2, "option --sources-from needs a value"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.message);
        std::vector<std::string> args{"-q", "-f", "raw", "-o", out, dir.File("output.txt")};
        args.insert(args.end(), f.args.begin(), f.args.end());
        const ChildResult r = RunProgram(QUILVANE_MOSAIC, args);
        EXPECT_EQ(r.exitCode, f.exitCode) << r.err;
        EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    }
}

// A list line is one path however long it is, less a CR before its LF or at
// the list's end; blank lines and lines starting with # are skipped. A
// failure names the list and the system's reason.
TEST(SourceList, LinesOfAnyLengthAndEndingAreTakenWhole) {
    TempDir dir;
    const std::string longPath = "/" + std::string(5000, 'd') + "/sheet 1.tif";
    const std::string path =
        dir.Write("list.txt", "# sheets\n" + longPath + "\r\n  \n\nb c.tif\r\r\n#x\nlast.tif\r");
    const Result<std::vector<std::string>> listed = host::ReadSourceList(path);
    ASSERT_TRUE(listed.ok()) << listed.status().message();
    EXPECT_EQ(*listed, (std::vector<std::string>{longPath, "b c.tif\r", "last.tif"}));
    const Result<std::vector<std::string>> missing = host::ReadSourceList(dir.File("none.txt"));
    EXPECT_EQ(missing.status().message(),
              "cannot read source list '" + dir.File("none.txt") + "': No such file or directory");
    const Result<std::vector<std::string>> folder = host::ReadSourceList(dir.Path().string());
    EXPECT_EQ(folder.status().message(),
              "cannot read source list '" + dir.Path().string() + "': Is a directory");
}

}  // namespace
}  // namespace quilvane::test
