// Small path helpers; the separator follows the platform.
#pragma once

#include <string>

namespace quilvane::host {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

bool EndsWith(const std::string& text, const std::string& tail);
// The last path component ("" for a path ending in a separator).
std::string BaseName(const std::string& path);
// Everything before the last component, or "." when there is none.
std::string DirName(const std::string& path);
std::string JoinPath(const std::string& dir, const std::string& name);
// The path from the root: what other processes, started elsewhere, can use.
// As given when the working folder cannot be found.
std::string AbsolutePath(const std::string& path);
bool FileExists(const std::string& path);
// Size in bytes, or -1 when the file cannot be examined.
long long FileSize(const std::string& path);
// True when both paths name one existing file (links and spellings included).
bool SameFile(const std::string& a, const std::string& b);
// A file's identity and last change, to tell afterwards whether something
// wrote to it (or made it) in between.
struct FileStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0, size = 0;
    long long changedSeconds = 0, changedNanoseconds = 0;
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               changedSeconds == o.changedSeconds && changedNanoseconds == o.changedNanoseconds;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
FileStamp StampOf(const std::string& path);
// The running program's own file, or "" when it cannot be found.
std::string ProgramPath();
// The directory holding the running program, or "" when it cannot be found.
std::string ProgramDirectory();
// The source image the engine opens for a table: its name less the last four
// characters, followed by ".tif".
std::string ImagePathForTable(const std::string& table);

}  // namespace quilvane::host
