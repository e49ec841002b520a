// An unnamed temporary file under TMPDIR (else /tmp): gone with its last
// descriptor, whichever way the process ends. Local to the machine, so it
// suits what no other process reads. Any thread.
#pragma once

#include <string>

#include "common/unique_fd.h"

namespace quilvane::host {

// Opened for reading and writing; empty with the reason in *why.
UniqueFd OpenUnnamedTempFile(std::string* why);

}  // namespace quilvane::host
