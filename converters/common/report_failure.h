// Console conventions shared by the converters: every line goes to stdout
// through C stdio, nothing to stderr. Single-threaded.
#pragma once

#include <string>

namespace quilvane::converters {

// Writes text, "\n", and flushes stdout so the host sees each line at once.
void WriteLine(const std::string& text);

// The failure report: the message line, the prompt line, then waits until one
// character can be read from stdin (returns at once at end of input). The
// caller then exits with code 1.
void ReportFailure(const std::string& message, const std::string& prompt);

}  // namespace quilvane::converters
