// Why a file cannot be read or created, in the system's own words ("No such
// file or directory", "Permission denied", "Is a directory"), for messages
// that name the file and the reason.
// Plain functions: safe on any thread.
#pragma once

#include <string>

namespace quilvane::host {

// Opens `path` for reading and gives the reason it fails, or "" when it can be
// read. A directory counts as unreadable ("Is a directory").
std::string WhyCannotRead(const std::string& path);

// Tries to open `path` for writing, creating it when missing, and gives the
// reason that fails, or "" when it works (a file it created for the test is
// removed again; an existing file is left as it was).
std::string WhyCannotCreate(const std::string& path);

}  // namespace quilvane::host
