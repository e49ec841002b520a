// Small path helpers; the separator follows the platform. Plain functions:
// safe on any thread.
#pragma once

#include <string>

namespace quilvane::host {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

bool EndsWith(const std::string& text, const std::string& tail);
// The same with the text's letters taken as lower case: `tail` is lower case.
bool EndsWithIgnoringCase(const std::string& text, const std::string& tail);
// A path, or a value, as messages show it: in single quotes.
std::string Quoted(const std::string& path);
// The last path component ("" for a path ending in a separator).
std::string BaseName(const std::string& path);
// Everything before the last component, or "." when there is none.
std::string DirName(const std::string& path);
std::string JoinPath(const std::string& dir, const std::string& name);
// The path from the root: what other processes, started elsewhere, can use.
// As given when the working folder cannot be found.
std::string AbsolutePath(const std::string& path);
// Whether a regular file (a folder) is at `path`, links followed.
bool FileExists(const std::string& path);
bool IsFolder(const std::string& path);
// Size in bytes, or -1 when the file cannot be examined.
long long FileSize(const std::string& path);
// True when both paths name one existing file (links and spellings included).
bool SameFile(const std::string& a, const std::string& b);
// The running program's own file, or "" when it cannot be found.
std::string ProgramPath();
// The directory holding the running program, or "" when it cannot be found.
std::string ProgramDirectory();

}  // namespace quilvane::host
