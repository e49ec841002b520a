// Lindorra's one job: the raw row file named in "inparam.txt" becomes a TIFF
// beside it. Single-threaded; writes only to stdout, reads stdin only to wait
// for a key after a failure.
#pragma once

namespace quilvane::converters {

// Runs one conversion in the current directory. Returns the process exit
// code: 0 when the TIFF is complete and the raw row file has been deleted,
// 1 after any failure (reported on stdout; the raw row file is kept).
int RunLindorra();

}  // namespace quilvane::converters
