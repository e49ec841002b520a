// The process's limit on open files, raised as long-running tools do: a
// mosaic of many sheets keeps more files open than a login session's soft
// limit allows, while the hard limit usually allows plenty.
// Process-wide: call it from the main thread before other threads start.
#pragma once

namespace quilvane::host {

// Raises the soft limit on open files to the hard limit where the system has
// one; a failure leaves the limit as it was (the engine sizes its handles by
// whatever limit holds).
void RaiseFileLimit();

}  // namespace quilvane::host
