// A raw row file the engine writes and the host reads back, in no folder:
// rows the host copies into place or lays over each other before they reach
// an output. Calls into the engine: the thread that holds the session.
#pragma once

#include <string>

#include "common/unique_fd.h"
#include "engine_link/engine_session.h"

namespace quilvane::host {

// Opens the engine's raw row file in a private folder under TMPDIR (else
// /tmp), and returns a descriptor that reads it; the file and its folder are
// unlinked at once, so that not even a process that is killed leaves them
// behind. Empty with the reason in *why (the engine's file then closed).
UniqueFd OpenScratchRows(EngineSession& engine, std::string* why);

}  // namespace quilvane::host
