// Reads a text file in bounded pieces, the way a fixed 260-byte line buffer
// does. Single-threaded.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace quilvane::converters {

// Size of the line and path buffers of the parameter file: a piece holds at
// most kPieceBuffer - 1 characters.
constexpr std::size_t kPieceBuffer = 260;

// Reads the next piece from a stream: characters up to and including a line
// feed, at most kPieceBuffer - 1 of them. A carriage return right before a
// line feed is dropped first, as a text-mode stream does, so CRLF and LF files
// read alike. Like a C string, the piece ends at an embedded NUL byte (the
// characters after it up to the piece's end are consumed but dropped).
// Returns std::nullopt when the stream is at its end and nothing was read.
// The stream is borrowed and must stay open during the call.
std::optional<std::string> ReadPiece(FILE* stream);

}  // namespace quilvane::converters
