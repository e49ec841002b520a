/*
 * Reads one bounded piece of a text line with getc, counting every byte consumed, kept or not,
 * against the 259-byte limit.
 */
#include "converters/common/line_pieces.h"

namespace quilvane::converters {

std::optional<std::string> ReadPiece(FILE* stream) {
    std::string piece;
    std::size_t taken = 0;
    bool any = false;
    bool cut = false;  // an embedded NUL ends the C string
    while (taken < kPieceBuffer - 1) {
        int c = std::getc(stream);
        if (c == EOF) break;
        if (c == '\r') {
            int next = std::getc(stream);
            // A CR followed by anything but LF stays in the piece, and the other byte is pushed
            // back.
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, stream);
            }
        }
        any = true;
        ++taken;
        if (c == '\0') cut = true;
        if (!cut) piece.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    if (!any) return std::nullopt;
    return piece;
}

}  // namespace quilvane::converters
