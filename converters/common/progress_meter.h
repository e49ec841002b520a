// The converters' progress line "N% done\r", rewritten in place on the console.
// One meter per conversion, used by one thread at a time.
#pragma once

#include <cstdint>

namespace quilvane::converters {

class ProgressMeter {
public:
    // Percentage of row index out of rows 0..height-1, truncated. Writes
    // "<p>% done\r" (no line feed) and flushes when p differs from the last
    // shown one; LastShown starts at 0, so 0% is never written. A one-row
    // image shows 100 (no division by zero). Computed in 64 bits so tall
    // images never wrap to a smaller percentage.
    void Update(uint32_t index, uint32_t height);

    // Same step on a caller-owned last-shown value kept in one byte: the full
    // percentage is compared with the byte and its low eight bits are stored.
    static void Update(uint32_t index, uint32_t height, uint8_t& lastShown);

    // The percentage written last (0 before the first line).
    uint32_t LastShown() const { return lastShown_; }

    // The percentage for row index of height rows (the rule above).
    static uint32_t Percent(uint32_t index, uint32_t height);

private:
    uint32_t lastShown_ = 0;
};

}  // namespace quilvane::converters
