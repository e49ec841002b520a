// Small path helpers; the separator follows the platform.
#pragma once

#include <string>

namespace quilvane_host {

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
bool FileExists(const std::string& path);
// Size in bytes, or -1 when the file cannot be examined.
long long FileSize(const std::string& path);
// True when both paths name one existing file (links and spellings included).
bool SameFile(const std::string& a, const std::string& b);
// The directory holding the running program, or "" when it cannot be found.
std::string ProgramDirectory();
// The source image the engine opens for a table: its name less the last four
// characters, followed by ".tif".
std::string ImagePathForTable(const std::string& table);

}  // namespace quilvane_host
