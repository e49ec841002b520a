// The buffer of the output row being composed.
// Threading: none; used from the engine's calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quilvane {

// Absent until the first Make; its capacity (bytes) is fixed by that call and
// only grows when a later Make asks for more.
class OutputLine {
public:
    // Largest line accepted: far beyond any real row, small enough that a
    // nonsense width cannot exhaust memory.
    static constexpr uint64_t kMaxBytes = uint64_t(1) << 30;

    // Makes the line hold at least `bytes` bytes and sets the first `bytes`
    // of them to 255; bytes beyond keep their values. False (nothing changed)
    // when bytes exceeds kMaxBytes.
    bool Make(uint64_t bytes);
    // Frees the buffer; the line is absent again.
    void Release();

    bool Exists() const { return exists_; }
    size_t Capacity() const { return bytes_.size(); }
    uint8_t* Data() { return bytes_.data(); }
    const uint8_t* Data() const { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
    bool exists_ = false;
};

}  // namespace quilvane
