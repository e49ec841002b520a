/*
 * Makes the band starting at a chosen row misbehave when QUILVANE_TEST_ONLY_BAND_FAULT is set:
 * hang waits on signals until an interrupt is recorded, and abort-once aborts the process.
 */
#include "bands/band_fault.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/interrupt.h"

namespace quilvane::host {

void MaybeInjectBandFault(int firstRow) {
    const char* setting = std::getenv("QUILVANE_TEST_ONLY_BAND_FAULT");
    if (setting == nullptr) return;
    const std::string text = setting;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return;
    const std::string kind = text.substr(0, colon);
    const size_t next = text.find(':', colon + 1);
    const std::string row =
        text.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
    // ROW is matched as text, so 07 never matches row 7.
    if (row != std::to_string(firstRow)) return;
    if (kind == "hang") {
        while (InterruptSignal() == 0) pause();
    } else if (kind == "abort-once" && next != std::string::npos) {
        const std::string marker = text.substr(next + 1);
        // O_EXCL fails when the marker exists, so only the process that creates it aborts.
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return;  // aborted once already
        ::close(fd);
        std::abort();
    }
}

}  // namespace quilvane::host
