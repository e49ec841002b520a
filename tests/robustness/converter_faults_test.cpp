// Faults around the converters, run as processes the way a host starts them:
// the raw row file removed or unreadable after the parameter file was
// written, and an output device that is full or fills up. Each run must end
// with its documented failure message and exit code 1, and a failed
// conversion never deletes (or changes) its raw row file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "support/child_process.h"

namespace quilvane::test {
namespace {

enum class Program { Lindorra, Ostrevo };

enum class Fault {
    RawRemoved,      // deleted after the parameter file was written
    RawDangling,     // a symbolic link whose target has gone
    RawUnreadable,   // no read permission (as root: run as an unprivileged user)
    RawIsDirectory,  // something else now stands at the path
    RawEmptied,      // emptied by someone else before the conversion
    OutputDevFull,   // the output name leads to /dev/full
    OutputFillsUp,   // the device fills up part way through the image
};

struct FaultCase {
    const char* name;
    Program program;
    Fault fault;
    std::vector<const char*> messages;  // any one of these is the documented outcome
};

const FaultCase kCases[] = {
    {"lindorra_raw_removed", Program::Lindorra, Fault::RawRemoved, {"Can't read input raster file"}},
    {"lindorra_raw_dangling", Program::Lindorra, Fault::RawDangling, {"Can't read input raster file"}},
    {"lindorra_raw_unreadable", Program::Lindorra, Fault::RawUnreadable, {"Can't read input raster file"}},
    {"lindorra_raw_is_directory", Program::Lindorra, Fault::RawIsDirectory, {"Can't read input raster file"}},
    {"lindorra_raw_emptied", Program::Lindorra, Fault::RawEmptied, {"Can't read input raster file"}},
    {"lindorra_output_dev_full",
     Program::Lindorra,
     Fault::OutputDevFull,
     {"Can't create output TIFF file", "Error write TIFF rows"}},
    {"lindorra_output_fills_up", Program::Lindorra, Fault::OutputFillsUp, {"Error write TIFF rows"}},
    {"ostrevo_raw_removed", Program::Ostrevo, Fault::RawRemoved, {"Can't open source file."}},
    {"ostrevo_raw_dangling", Program::Ostrevo, Fault::RawDangling, {"Can't open source file."}},
    {"ostrevo_raw_unreadable", Program::Ostrevo, Fault::RawUnreadable, {"Can't open source file."}},
    {"ostrevo_raw_is_directory",
     Program::Ostrevo,
     Fault::RawIsDirectory,
     {"Can't open source file.", "Compression failed!"}},
    {"ostrevo_raw_emptied", Program::Ostrevo, Fault::RawEmptied, {"Compression failed!"}},
    {"ostrevo_output_dev_full", Program::Ostrevo, Fault::OutputDevFull, {"Compression failed!"}},
    {"ostrevo_output_fills_up", Program::Ostrevo, Fault::OutputFillsUp, {"Compression failed!"}},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Console lines as a terminal shows them: a progress line ending in a carriage
// return is overwritten by whatever follows on the same line.
std::vector<std::string> ShownLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t cr = line.find_last_of('\r');
        lines.push_back(cr == std::string::npos ? line : line.substr(cr + 1));
    }
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& l : lines)
        if (l == wanted) return true;
    return false;
}

// Whether this process reads a file whatever its mode (root does).
bool ReadsModeZeroFiles(const TempDir& dir) {
    const std::string probe = dir.File("probe");
    if (!test::WriteFile(probe, "x") || chmod(probe.c_str(), 0) != 0) return false;
    const bool reads = access(probe.c_str(), R_OK) == 0;
    std::remove(probe.c_str());
    return reads;
}

// A fresh folder of mode 0755 that user can reach. The converter opens its
// parameter file by its full path, so every folder above must let that user
// pass, and TMPDIR may lie in one that does not (a home folder of mode 0700,
// /tmp/user/0 of pam_tmpdir); the usual shared folders are tried after it.
// Empty, with the places tried in *tried, when there is none or the switch
// to that user is refused (*refused).
std::unique_ptr<TempDir> FolderReachableBy(uid_t user, std::string* tried, bool* refused) {
    std::vector<std::string> bases{test::TempBase()};
    for (const char* shared : {"/tmp", "/var/tmp", "/dev/shm"})
        if (bases[0] != shared) bases.push_back(shared);
    for (const std::string& base : bases) {
        *tried += (tried->empty() ? "" : ", ") + base;
        std::unique_ptr<TempDir> dir = TempDir::TryIn(base);
        if (!dir || chmod(dir->Path().c_str(), 0755) != 0) continue;
        const test::Reach reach = test::UserCanReach(user, dir->Path());
        *refused = reach == test::Reach::CannotSwitchUser;
        if (reach == test::Reach::Yes) return dir;
        if (*refused) break;
    }
    return nullptr;
}

class ConverterFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ConverterFault, EndsWithItsFailureAndKeepsTheRawRowFile) {
    const FaultCase& c = GetParam();
    auto dir = std::make_unique<TempDir>();
    // Root reads an unreadable raw row file all the same, so the converter
    // then runs as an unprivileged user that can read everything but it.
    std::optional<uid_t> runAs;
    if (c.fault == Fault::RawUnreadable && ReadsModeZeroFiles(*dir)) {
        if (geteuid() != 0) GTEST_SKIP() << "this user reads files of mode 0 and may not switch to another";
        runAs = test::kUnprivileged;
        std::string tried;
        bool refused = false;
        dir = FolderReachableBy(*runAs, &tried, &refused);
        if (refused) GTEST_SKIP() << "this process may not switch to user " << *runAs;
        if (!dir) GTEST_SKIP() << "no folder that user " << *runAs << " can reach; tried " << tried;
    }
    const bool lindorra = c.program == Program::Lindorra;
    const std::string program = lindorra ? QUILVANE_LINDORRA_PATH : QUILVANE_OSTREVO_PATH;
    const std::string raw = dir->File("img.kqr");
    const std::string output = dir->File(lindorra ? "img.tif" : "img.ecw");
    const int width = 64, height = 64, samples = 3;
    std::vector<uint8_t> pixels(size_t(width) * height * samples);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31 % 251);

    std::ostringstream params;
    params << raw << "\n" << samples << "\n" << width << "\n" << height << "\n";
    ASSERT_TRUE(test::WriteFile(dir->File("inparam.txt"), params.str()));
    ASSERT_TRUE(test::WriteFile(raw, pixels.data(), pixels.size()));

    test::ChildOptions options;
    options.cwd = dir->Path();
    options.user = runAs;
    switch (c.fault) {
        case Fault::RawRemoved: ASSERT_EQ(std::remove(raw.c_str()), 0); break;
        case Fault::RawDangling:
            ASSERT_EQ(std::remove(raw.c_str()), 0);
            ASSERT_EQ(symlink(dir->File("gone.kqr").c_str(), raw.c_str()), 0);
            break;
        case Fault::RawUnreadable:
            ASSERT_EQ(chmod(raw.c_str(), 0), 0);
            // Whatever the umask, the unprivileged user may read the rest.
            if (runAs) {
                ASSERT_EQ(chmod(dir->File("inparam.txt").c_str(), 0644), 0);
            }
            break;
        case Fault::RawIsDirectory:
            ASSERT_EQ(std::remove(raw.c_str()), 0);
            ASSERT_EQ(mkdir(raw.c_str(), 0755), 0);
            break;
        case Fault::RawEmptied: ASSERT_TRUE(test::WriteFile(raw, "", 0)); break;
        case Fault::OutputDevFull:
            if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
            ASSERT_EQ(symlink("/dev/full", output.c_str()), 0);
            break;
        case Fault::OutputFillsUp:
            // Below the size of the finished image, above its first bytes.
            options.fileSizeLimit = lindorra ? rlim_t(8 * 1024) : rlim_t(512);
            break;
    }
    struct stat before;
    const bool rawBefore = lstat(raw.c_str(), &before) == 0;

    const test::ChildResult run = test::RunChild(program, options);
    if (run.userSwitchFailed) GTEST_SKIP() << "this process may not switch to user " << *runAs;
    ASSERT_EQ(run.startError, "") << program << " did not start"
                                  << (runAs ? " as user " + std::to_string(*runAs) : std::string());
    SCOPED_TRACE("output:\n" + run.out);
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::string> lines = ShownLines(run.out);
    bool documented = false;
    for (const char* m : c.messages) documented = documented || HasLine(lines, m);
    EXPECT_TRUE(documented) << "none of the documented failure messages";
    EXPECT_TRUE(HasLine(lines, lindorra ? "Press ENTER to exit" : "Press Enter to exit"));
    EXPECT_FALSE(HasLine(lines, lindorra ? "Convertation finished" : "Compression finished"));

    // Whatever stood at the raw row file's path is still there, unchanged.
    struct stat after;
    ASSERT_EQ(lstat(raw.c_str(), &after) == 0, rawBefore);
    if (rawBefore) {
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        EXPECT_EQ(after.st_size, before.st_size);
    }
}

INSTANTIATE_TEST_SUITE_P(Converters, ConverterFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quilvane::test
