// Ostrevo: turns the raw row file named in "inparam.txt" into a compressed
// image beside it and deletes the raw row file once the image is written.
// Single-threaded apart from the compression layer's own workers.
#pragma once

namespace quilvane::converters {

// The whole run; returns the process exit code (0 after a written image,
// 1 after every failure, reported on stdout with a wait for a key).
int RunOstrevo();

}  // namespace quilvane::converters
