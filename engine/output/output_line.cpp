/*
 * Holds a reusable row buffer: Make grows it only when needed and fills the requested bytes with
 * 255; Release frees it.
 */
#include "output/output_line.h"

#include <cstring>

namespace quilvane {

bool OutputLine::Make(uint64_t bytes) {
    if (bytes > kMaxBytes) return false;
    if (!exists_ || bytes > bytes_.size()) bytes_.resize(size_t(bytes));
    exists_ = true;
    if (bytes) std::memset(bytes_.data(), 255, size_t(bytes));
    return true;
}

void OutputLine::Release() {
    std::vector<uint8_t>().swap(bytes_);
    exists_ = false;
}

}  // namespace quilvane
