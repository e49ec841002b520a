// The table file format: text read in pieces of at most 99 characters, where
// every piece holding "Label" carries a control point as (X,Y) (column,row).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tables/control_point.h"

namespace quilvane {

// Delivers a stream the way a line read with a 100-byte buffer does in text
// mode: up to and including the next newline, at most 99 characters, with a
// CR LF pair read as one newline. Borrows the stream; does not close it.
class PieceReader {
public:
    explicit PieceReader(std::FILE* file) : file_(file) {}
    // False at the end of the stream (or on a read error, see Failed).
    bool Next(std::string& piece);
    bool Failed() const { return std::ferror(file_) != 0; }

    static constexpr size_t kMaxPiece = 99;

private:
    std::FILE* file_;
};

// True when the piece is a control-point line (holds "Label", case-sensitive).
bool IsControlPointLine(std::string_view piece);

// Parses the first bracketed group as metres X,Y and the next one as raster
// column,row. False when a bracket or a group's comma is missing, a map value
// is not finite or a raster value lies outside int32; point is then untouched.
bool ParseControlPointLine(std::string_view piece, ControlPoint& point);

// Reads every control point of a table file in file order. False when the file
// cannot be opened or read, or a control-point line is malformed; points is
// then untouched.
bool ReadTableFile(const std::string& path, std::vector<ControlPoint>& points);

}  // namespace quilvane
