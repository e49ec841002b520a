#include "common/piece_reader.h"

namespace quilvane {

bool PieceReader::Next(std::string& piece) {
    piece.clear();
    size_t taken = 0;
    bool cut = false;  // an embedded NUL ends the C string
    while (taken < maxPiece_) {
        int c = std::getc(file_);
        if (c == EOF) break;
        if (c == '\r') {
            const int next = std::getc(file_);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, file_);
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
