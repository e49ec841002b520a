#include "converters/common/report_failure.h"

#include <cstdio>

namespace quilvane::converters {

void WriteLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ReportFailure(const std::string& message, const std::string& prompt) {
    WriteLine(message);
    WriteLine(prompt);
    // One character (Enter at a console); end of input or a closed stdin
    // returns at once so an unattended run never hangs.
    (void)std::getchar();
}

}  // namespace quilvane::converters
