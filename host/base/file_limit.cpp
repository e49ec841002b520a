#include "base/file_limit.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace quilvane::host {

void RaiseFileLimit() {
#if !defined(_WIN32)
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == files.rlim_max) return;
    // An unlimited hard limit cannot be the soft one on every system; the
    // soft limit then stays.
    if (files.rlim_max == RLIM_INFINITY) return;
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
#endif
}

}  // namespace quilvane::host
