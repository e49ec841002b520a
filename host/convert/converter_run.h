// Starting a converter on a finished raw row file: the parameter file beside
// it, the converter in that directory with no input, its output passed on.
// The job's main thread: it relays the converter's output while it waits.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"

namespace quilvane::host {

// Writes "inparam.txt" into `directory`: raw file name, samples, width, height,
// one per line. When it cannot be written completely, the reason naming the
// file comes back and no partial file stays.
Status WriteParameterFile(const std::string& directory, const std::string& rawName, int samples, int width,
                          int height);

struct ConverterResult {
    bool started = false;
    int exitCode = -1;     // valid when started and not killed
    int signal = 0;        // non-zero when killed by a signal
    std::string lastLine;  // the last non-empty line it printed
};

// Runs `program` with `directory` as its current directory and standard input
// at end of file (so a failure's wait for a key ends at once), in our
// environment with the "NAME=VALUE" entries of `settings` added or replacing
// ours. Its messages are copied to our standard error unless `quiet`, its
// progress lines only when standard error is a terminal.
ConverterResult RunConverter(const std::string& program, const std::string& directory, bool quiet,
                             const std::vector<std::string>& settings = {});

}  // namespace quilvane::host
