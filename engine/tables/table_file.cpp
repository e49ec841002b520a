#include "tables/table_file.h"

#include <cmath>
#include <memory>
#include <optional>

#include "tables/number_text.h"

namespace quilvane {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool PieceReader::Next(std::string& piece) {
    piece.clear();
    while (piece.size() < kMaxPiece) {
        int c = std::getc(file_);
        if (c == EOF) break;
        if (c == '\r') {
            // Text mode folds CR LF into one newline; a lone CR stays itself.
            const int next = std::getc(file_);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, file_);
        }
        piece.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !piece.empty();
}

bool IsControlPointLine(std::string_view piece) { return piece.find("Label") != std::string_view::npos; }

bool ParseControlPointLine(std::string_view piece, ControlPoint& point) {
    constexpr auto npos = std::string_view::npos;
    const size_t a = piece.find('(');
    if (a == npos) return false;
    const size_t b = piece.find(')', a + 1);
    if (b == npos) return false;
    const size_t c = piece.find('(', b + 1);
    if (c == npos) return false;
    const size_t d = piece.find(')', c + 1);
    if (d == npos) return false;

    const std::string_view metres = piece.substr(a + 1, b - a - 1);
    const std::string_view raster = piece.substr(c + 1, d - c - 1);
    const size_t mc = metres.find(',');
    const size_t rc = raster.find(',');
    if (mc == npos || rc == npos) return false;

    const double meterX = ParseDecimal(metres.substr(0, mc));
    const double meterY = ParseDecimal(metres.substr(mc + 1));
    const std::optional<int32_t> rasterX = ParseInt32(raster.substr(0, rc));
    const std::optional<int32_t> rasterY = ParseInt32(raster.substr(rc + 1));
    if (!std::isfinite(meterX) || !std::isfinite(meterY) || !rasterX || !rasterY) return false;

    point.RasterX = *rasterX;
    point.RasterY = *rasterY;
    point.MeterX = meterX;
    point.MeterY = meterY;
    return true;
}

bool ReadTableFile(const std::string& path, std::vector<ControlPoint>& points) {
    // Binary mode with the CR LF folding done by PieceReader, so every platform
    // reads the same pieces.
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    std::vector<ControlPoint> read;
    PieceReader reader(file.get());
    std::string piece;
    while (reader.Next(piece)) {
        // The pieces are C strings to the format: nothing after a NUL counts.
        const std::string_view text(piece.c_str());
        if (!IsControlPointLine(text)) continue;
        ControlPoint point;
        if (!ParseControlPointLine(text, point)) return false;
        read.push_back(point);
    }
    // A read error (a directory, say) must not pass for a short table.
    if (reader.Failed()) return false;
    points = std::move(read);
    return true;
}

}  // namespace quilvane
