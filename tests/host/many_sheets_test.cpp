// quilvane-mosaic with more sheets than it may keep open: the same bytes
// under a low file limit, a sheet deleted while composing named and its area
// left as it was, and sources named in a list file (--sources-from).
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

namespace quilvane::test {
namespace {

constexpr int kSide = 12;  // pixels a sheet side
constexpr int kStep = 10;  // sheets overlap by two pixels, the later winning

// A grid of grey sheets, kStep pixels apart, each sheet its own pattern (and
// every other one LZW-compressed), on an output of 1 m pixels.
class SheetGrid {
public:
    SheetGrid(const std::string& dir, int columns, int rows) : dir_(dir), columns_(columns), rows_(rows) {
        WriteFile(
            dir + "/output.txt",
            "Output\nLabel1 (1000,2000) (0,0)\nLabel2 (1100,2000) (100,0)\nLabel3 (1000,1900) (0,100)\n");
        for (int k = 0; k < columns * rows; ++k) {
            const int x = k % columns * kStep, y = k / columns * kStep;
            char table[256];
            std::snprintf(table, sizeof table,
                          "Label1 (%d,%d) (0,0)\nLabel2 (%d,%d) (%d,0)\nLabel3 (%d,%d) (0,%d)\n", 1000 + x,
                          2000 - y, 1000 + x + kSide, 2000 - y, kSide, 1000 + x, 2000 - y - kSide, kSide);
            WriteFile(Table(k), table);
            EXPECT_TRUE(WriteImage(Image(k), Spec(k)));
        }
    }
    std::string Table(int k) const { return dir_ + "/sheet " + std::to_string(k) + ".txt"; }
    std::string Image(int k) const { return dir_ + "/sheet " + std::to_string(k) + ".tif"; }
    int Count() const { return columns_ * rows_; }
    int Width() const { return (columns_ - 1) * kStep + kSide; }
    int Height() const { return (rows_ - 1) * kStep + kSide; }
    std::string Size() const { return std::to_string(Width()) + "x" + std::to_string(Height()); }

    // The raw mosaic, worked out pixel by pixel: the last sheet over a pixel
    // gives it, except sheet `missing` (none: -1), whose pixels keep what
    // lies below.
    std::string Expected(int missing = -1) const {
        std::string raw(size_t(Width()) * size_t(Height()), '\xFF');
        for (int k = 0; k < Count(); ++k) {
            if (k == missing) continue;
            const int x0 = k % columns_ * kStep, y0 = k / columns_ * kStep;
            for (int r = 0; r < kSide; ++r) {
                const std::vector<uint8_t> row = ExpectedRow(Spec(k), uint32_t(r));
                for (int c = 0; c < kSide; ++c)
                    raw[size_t(y0 + r) * size_t(Width()) + size_t(x0 + c)] = char(row[size_t(c)]);
            }
        }
        return raw;
    }

private:
    static ImageSpec Spec(int k) {
        ImageSpec s;
        s.width = s.height = kSide;
        s.rowsPerStrip = 4;
        s.compression = k % 2 ? COMPRESSION_LZW : COMPRESSION_NONE;
        s.seed = uint32_t(k);
        return s;
    }

    std::string dir_;
    int columns_, rows_;
};

std::string SourceList(const SheetGrid& grid) {
    std::string list = "# every sheet, in order\n";
    for (int k = 0; k < grid.Count(); ++k) list += grid.Table(k) + "\n";
    return list;
}

// 300 sheets, more than a third of which a row meets, with 64 files allowed:
// the same bytes as without a limit, and both the exact mosaic.
TEST(ManySheets, LowFileLimitGivesTheSameBytes) {
    TempDir dir;
    const SheetGrid grid(dir.Path().string(), 50, 6);
    WriteFile(dir.File("list.txt"), SourceList(grid));
    std::string outputs[2];
    for (int limited = 0; limited < 2; ++limited) {
        SCOPED_TRACE(limited ? "64 files" : "no limit");
        ChildOptions options;
        if (limited) options.openFilesLimit = 64;
        const std::string out = dir.File("mosaic" + std::to_string(limited) + ".kqr");
        const ChildResult r = RunProgram(QUILVANE_MOSAIC,
                                         {"-q", "-f", "raw", "-s", grid.Size(), "-o", out,
                                          dir.File("output.txt"), "--sources-from", dir.File("list.txt")},
                                         options);
        ASSERT_EQ(r.exitCode, 0) << r.startError << r.err;
        EXPECT_EQ(r.err, "");
        outputs[limited] = ReadFile(out);
    }
    EXPECT_TRUE(outputs[1] == outputs[0]);
    EXPECT_TRUE(outputs[0] == grid.Expected());
}

// A CRS in a side file beside one sheet reaches the mosaic, whether the
// sheets' folder is listed once (many sheets) or each side file is looked up
// (a few): GDAL reads that sheet and finds it.
TEST(ManySheets, ACrsBesideOneSheetIsFound) {
    for (const int columns : {3, 70}) {
        SCOPED_TRACE(std::to_string(columns) + " sheets");
        TempDir dir;
        const SheetGrid grid(dir.Path().string(), columns, 1);
        WriteFile(grid.Image(columns - 2) + ".aux.xml", "<PAMDataset><SRS>EPSG:25832</SRS></PAMDataset>\n");
        WriteFile(dir.File("list.txt"), SourceList(grid));
        const std::string out = dir.File("mosaic.tif");
        const ChildResult r =
            RunProgram(QUILVANE_MOSAIC, {"-q", "-s", grid.Size(), "-o", out, dir.File("output.txt"),
                                         "--sources-from", dir.File("list.txt")});
        ASSERT_EQ(r.exitCode, 0) << r.startError << r.err;
        EXPECT_NE(r.err.find(std::to_string(columns - 1) + " source images (the first '" + grid.Image(0) +
                             "') carry no CRS"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(ReadFile(out + ".aux.xml").find("25832"), std::string::npos);
    }
}

// A sheet deleted after the sources were opened (while the host writes its
// coefficient dump, here into a pipe that this test reads) and before its
// rows are composed: its area keeps what lies below, and the host names it.
TEST(ManySheets, SheetDeletedBeforeComposingIsNamedAndLeftOut) {
    TempDir dir;
    const SheetGrid grid(dir.Path().string(), 40, 2);
    const int gone = grid.Count() - 1;  // its handle is closed: the pool holds fewer
    const std::string dump = dir.File("dump.fifo");
    ASSERT_EQ(mkfifo(dump.c_str(), 0600), 0);
    WriteFile(dir.File("list.txt"), SourceList(grid));
    const std::string out = dir.File("mosaic.kqr");
    ChildOptions options;
    options.openFilesLimit = 64;
    options.args = {"-q",
                    "-f",
                    "raw",
                    "-s",
                    grid.Size(),
                    "-o",
                    out,
                    "--dump",
                    dump,
                    dir.File("output.txt"),
                    "--sources-from",
                    dir.File("list.txt")};
    // The pipe is made here, as small as it goes: the host's dump (several
    // pages) then waits for this test to read it, so the host cannot compose
    // before the sheet is gone.
    const int fd = open(dump.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GT(fcntl(fd, F_SETPIPE_SZ, 4096), 0);
    Child child(QUILVANE_MOSAIC, options);
    pollfd waiting{fd, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 60000), 1) << "no dump from the host";
    ASSERT_EQ(std::remove(grid.Image(gone).c_str()), 0);
    fcntl(fd, F_SETFL, 0);
    char buffer[4096];
    size_t dumped = 0;
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) dumped += size_t(n);
    close(fd);
    EXPECT_GT(dumped, 4096u);
    const ChildResult r = child.Wait();
    ASSERT_EQ(r.exitCode, 0) << r.startError << r.err;
    EXPECT_NE(r.err.find("source image '" + grid.Image(gone) +
                         "' could not be read again while composing (No such file"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(ReadFile(out) == grid.Expected(gone));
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

// Tables are read many at once, yet said about in list order: the warnings
// of the tables before the first bad one, in order, then that one's error,
// and nothing of the tables after it, even those read at the same time.
TEST(ManySheets, TablesReadManyAtOnceAreCheckedInListOrder) {
    TempDir dir;
    const SheetGrid grid(dir.Path().string(), 1100, 1);
    WriteFile(dir.File("list.txt"), SourceList(grid));
    auto append = [](const std::string& path, const std::string& text) {
        WriteFile(path, ReadFile(path) + text);
    };
    // A point without "Label" is skipped with a warning, on line 4.
    for (const int k : {5, 600, 1050}) append(grid.Table(k), "(1,2) (3,4)\n");
    const std::vector<std::string> args{"-q",
                                        "-f",
                                        "raw",
                                        "-s",
                                        grid.Size(),
                                        "-o",
                                        dir.File("m.kqr"),
                                        dir.File("output.txt"),
                                        "--sources-from",
                                        dir.File("list.txt")};
    auto warning = [&](int k) { return "table '" + grid.Table(k) + "', line 4: control point without"; };

    ChildResult r = RunProgram(QUILVANE_MOSAIC, args);
    ASSERT_EQ(r.exitCode, 0) << r.startError << r.err;
    const size_t first = r.err.find(warning(5)), second = r.err.find(warning(600)),
                 third = r.err.find(warning(1050));
    ASSERT_NE(third, std::string::npos) << r.err;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_TRUE(ReadFile(dir.File("m.kqr")) == grid.Expected());

    for (const int k : {700, 1090}) append(grid.Table(k), "Label4 (oops) (0,0)\n");
    r = RunProgram(QUILVANE_MOSAIC, args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(warning(600)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("table '" + grid.Table(700) + "', line 4: not a control point"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(grid.Table(1090)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning(1050)), std::string::npos) << r.err;
}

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

}  // namespace
}  // namespace quilvane::test
