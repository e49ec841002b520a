/*
 * String-level path helpers that split at the platform's separator, together with stat-based
 * queries that follow links. BaseName and DirName both split at the last separator, found by
 * scanning from the end. SameFile compares file identities only when both paths resolve.
 * ProgramPath reads the running program's path from /proc on Linux and gives "" elsewhere, and
 * ProgramDirectory passes that "" on.
 */
#include "base/paths.h"

#include <sys/stat.h>

#include <cctype>
#include <optional>

#include "common/file_identity.h"

#if defined(__linux__)
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <system_error>
#endif

namespace quilvane::host {
namespace {

bool IsSeparator(char c) {
#if defined(_WIN32)
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// Scans backwards and gives npos when there is no separator; for example, "a/b/c" gives 3.
size_t LastSeparator(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1])) return i - 1;
    return std::string::npos;
}

}  // namespace

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Only the text is lowered and the tail is compared as given, so "X.TIF" matches ".tif" but not
// ".TIF".
bool EndsWithIgnoringCase(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

std::string BaseName(const std::string& path) {
    const size_t s = LastSeparator(path);
    return s == std::string::npos ? path : path.substr(s + 1);
}

// Examples: "a/b" gives "a", "/b" gives "/" so the root is kept, and "b" gives ".".
std::string DirName(const std::string& path) {
    const size_t s = LastSeparator(path);
    if (s == std::string::npos) return ".";
    if (s == 0) return path.substr(0, 1);
    return path.substr(0, s);
}

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

// "dir/" plus "x" gives "dir/x" rather than "dir//x"; an empty dir gives the name alone.
std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (IsSeparator(dir.back())) return dir + name;
    return dir + kPathSeparator + name;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

long long FileSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool SameFile(const std::string& a, const std::string& b) {
    const std::optional<FileIdentity> ia = IdentityOfPath(a);
    // b is looked up only when a resolved; if either fails, the result is false.
    const std::optional<FileIdentity> ib = ia ? IdentityOfPath(b) : std::nullopt;
    return ib && ia->SameFileAs(*ib);
}

std::string ProgramPath() {
#if defined(__linux__)
    char buffer[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the '\0' set below.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    buffer[n] = '\0';
    return buffer;
#else
    return "";
#endif
}

std::string ProgramDirectory() {
    const std::string program = ProgramPath();
    return program.empty() ? "" : DirName(program);
}

}  // namespace quilvane::host
