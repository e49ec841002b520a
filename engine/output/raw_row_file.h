// Owner of the headerless raw row file: rows of width x samples bytes, top row
// first, nothing else in the file.
// Threading: none; used from the engine's calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/c_file.h"
#include "common/status.h"

namespace quilvane {

class RawRowFile {
public:
    RawRowFile() = default;
    RawRowFile(const RawRowFile&) = delete;
    RawRowFile& operator=(const RawRowFile&) = delete;
    ~RawRowFile() { Close(); }

    // Creates or empties path. Fails when a file is already open here (it
    // stays open) or the path cannot be opened.
    Status Create(const std::string& path);
    // Appends n bytes; fails unless all of them were written (the file stays
    // open). Requires IsOpen().
    Status Append(const uint8_t* data, size_t n);
    // Closes the file: 0 when closed cleanly, -1 when closing failed (rows
    // still buffered could not be written). Nothing open: 0.
    int Close() noexcept;
    bool IsOpen() const { return file_.IsOpen(); }

    // Rows reach the file in writes of this size: whole pages at page-aligned
    // offsets cost the kernel far less than one unaligned write per row.
    static constexpr size_t kBufferBytes = size_t(256) << 10;

private:
    std::unique_ptr<char[]> buffer_;  // the stream's buffer; declared first, so it outlives file_
    CFile file_;
};

}  // namespace quilvane
