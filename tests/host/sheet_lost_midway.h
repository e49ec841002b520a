// Runs quilvane-mosaic so that a sheet goes after the sources were opened and
// before their rows are composed: the host writes its coefficient dump
// (--dump, several pages) into a pipe made as small as it goes, which waits
// for this reader, so the sheet is removed while the host cannot go on.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/child_process.h"

namespace quilvane::test {

struct LostMidway {
    bool piped = false;    // the pipe was made and could be made small
    bool dumping = false;  // the host began its dump within a minute
    bool removed = false;  // the sheet was removed meanwhile
    size_t dumped = 0;     // bytes of the dump
    ChildResult run;
};

// `options` name `program`'s arguments, with --dump `fifo` (which this makes).
inline LostMidway RunLosingASheetMidway(const char* program, const ChildOptions& options,
                                        const std::string& fifo, const std::string& sheet) {
    LostMidway lost;
    if (mkfifo(fifo.c_str(), 0600) != 0) return lost;
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    lost.piped = fd >= 0 && fcntl(fd, F_SETPIPE_SZ, 4096) > 0;
    if (!lost.piped) {
        if (fd >= 0) close(fd);
        return lost;
    }
    Child child(program, options);
    pollfd waiting{fd, POLLIN, 0};
    lost.dumping = poll(&waiting, 1, 60000) == 1;
    lost.removed = lost.dumping && std::remove(sheet.c_str()) == 0;
    fcntl(fd, F_SETFL, 0);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) lost.dumped += size_t(n);
    close(fd);
    lost.run = child.Wait();
    return lost;
}

}  // namespace quilvane::test
