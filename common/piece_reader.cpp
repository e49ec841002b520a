/*
 * Buffers a SequentialFileReader in the fixed kFill-byte array and cuts its bytes into line
 * pieces. Fill moves unread bytes to the front before each read, and Get, Peek and Next draw from
 * buffer_[next_, end_). The end of the file and a failure both stick until Restart, which each
 * Open runs.
 */
#include "common/piece_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quilvane {

Status PieceReader::Open(const std::string& path) {
    Restart();
    return file_.Open(path);
}

Status PieceReader::OpenStandardInput() {
    Restart();
    return file_.OpenStandardInput();
}

void PieceReader::Restart() {
    lineFeeds_ = 0;
    error_ = 0;
    atEnd_ = false;
    next_ = end_ = 0;
}

bool PieceReader::Fill() {
    if (atEnd_ || error_ != 0) return false;
    if (next_ > 0) {
        // memmove, because the unread tail and the front of the buffer may overlap.
        std::memmove(buffer_, buffer_ + next_, end_ - next_);
        end_ -= next_;
        next_ = 0;
    }
    // A full buffer reads nothing but returns true, which ends Peek's loop, since size is at most
    // kFill.
    if (end_ == kFill) return true;
    const int64_t n = file_.Read(buffer_ + end_, kFill - end_);
    if (n < 0) {
        // EIO stands in when errno was left at 0, so Failed() still reports a failed read.
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    if (n == 0) {
        atEnd_ = true;
        return false;
    }
    end_ += size_t(n);
    return true;
}

size_t PieceReader::Peek(void* out, size_t size) {
    size = std::min(size, kFill);
    while (end_ - next_ < size && Fill()) {
    }
    const size_t n = std::min(size, end_ - next_);
    std::memcpy(out, buffer_ + next_, n);
    return n;
}

bool PieceReader::Next(std::string& piece) {
    piece.clear();
    size_t taken = 0;
    bool cut = false;  // an embedded NUL ends the C string
    // taken counts characters consumed, those after a NUL included, so a piece holding a NUL still
    // uses its full budget.
    while (taken < maxPiece_) {
        int c = Get();
        if (c < 0) break;
        // The look-ahead may refill so that buffer_[next_] is valid. The CR LF pair counts as one
        // character: "ab\r\n" gives "ab\n" with taken 3.
        if (c == '\r' && (next_ < end_ || Fill()) && buffer_[next_] == '\n') {
            ++next_;
            c = '\n';
        }
        ++taken;
        if (c == '\0') cut = true;
        if (!cut) piece.push_back(static_cast<char>(c));
        if (c == '\n') {
            ++lineFeeds_;
            break;
        }
    }
    return taken > 0;
}

}  // namespace quilvane
