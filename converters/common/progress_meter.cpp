/*
 * Computes a row's truncated percentage and prints it only when it changes, tracked on the meter
 * or on a caller's byte.
 */
#include "converters/common/progress_meter.h"

#include <cstdio>

namespace quilvane::converters {

namespace {

void WriteProgress(uint32_t percent) {
    std::printf("%u%% done\r", static_cast<unsigned>(percent));
    std::fflush(stdout);
}

}  // namespace

uint32_t ProgressMeter::Percent(uint32_t index, uint32_t height) {
    const uint32_t last = height - 1;  // height 0 wraps; callers run no rows then
    if (last == 0) return 100;
    // Example: index 5 of 11 rows gives 5 * 100 / 10 = 50.
    return static_cast<uint32_t>(uint64_t{index} * 100u / last);
}

void ProgressMeter::Update(uint32_t index, uint32_t height) {
    const uint32_t p = Percent(index, height);
    if (p == lastShown_) return;
    WriteProgress(p);
    lastShown_ = p;
}

void ProgressMeter::Update(uint32_t index, uint32_t height, uint8_t& lastShown) {
    const uint32_t p = Percent(index, height);
    if (p == lastShown) return;
    WriteProgress(p);
    // For index within 0..height-1 the percentage is at most 100 and fits the byte whole.
    lastShown = static_cast<uint8_t>(p & 0xFFu);
}

}  // namespace quilvane::converters
