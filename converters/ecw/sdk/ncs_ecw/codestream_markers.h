// Reading and writing the few JPEG 2000 code-stream marker segments that the
// high-throughput path handles itself: it codes every tile as a code stream of
// its own and re-emits the tile's packet data under one main header. Pure
// functions over byte buffers; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace j2k {

constexpr uint16_t kSOC = 0xFF4F;  // start of code stream
constexpr uint16_t kSIZ = 0xFF51;  // image and tile size
constexpr uint16_t kCAP = 0xFF50;  // extended capabilities
constexpr uint16_t kCOD = 0xFF52;  // coding style default
constexpr uint16_t kQCD = 0xFF5C;  // quantisation default
constexpr uint16_t kQCC = 0xFF5D;  // quantisation of one component
constexpr uint16_t kSOT = 0xFF90;  // start of tile-part
constexpr uint16_t kSOD = 0xFF93;  // start of data
constexpr uint16_t kEOC = 0xFFD9;  // end of code stream

// Rsiz with the capabilities bit that announces high-throughput code-blocks.
constexpr uint16_t kRsizHighThroughput = 0x4000;

void Put16(std::vector<uint8_t>& out, uint32_t value);
void Put32(std::vector<uint8_t>& out, uint32_t value);

// One marker segment, whole: marker, length field and parameters.
struct Segment {
    uint16_t marker = 0;
    std::vector<uint8_t> bytes;
};

// One tile-part of a parsed code stream; `data` points into the parsed buffer.
struct TilePart {
    uint16_t tileIndex = 0;
    uint8_t partIndex = 0;
    uint8_t partCount = 0;
    std::vector<Segment> header;  // segments between SOT and SOD
    const uint8_t* data = nullptr;
    size_t size = 0;
};

struct Codestream {
    std::vector<Segment> mainHeader;  // every segment between SOC and the first SOT
    std::vector<TilePart> tileParts;

    // The first main-header segment with `marker`, or null.
    const Segment* Find(uint16_t marker) const;
};

// Splits a complete code stream (SOC ... EOC) into its main header and
// tile-parts. False with the reason when the bytes are not such a stream.
bool ParseCodestream(const uint8_t* data, size_t size, Codestream* out, std::string* error);

// A SIZ segment for a width x height image of `bands` unsigned 8-bit bands at
// the origin, cut into tileWidth x tileHeight tiles from the origin. With
// `top`, the image and its tiles start at that row instead: a band of rows of
// a taller image.
Segment MakeSiz(uint16_t rsiz, uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight,
                uint32_t bands, uint32_t top = 0);

// Appends tile-part `part` re-numbered as tile `tileIndex`, with `extraHeader`
// segments placed first in its header (they steer only this tile). False,
// appending nothing, when the tile-part would outgrow its 32-bit length.
bool AppendTilePart(std::vector<uint8_t>& out, const TilePart& part, uint16_t tileIndex,
                    const std::vector<const Segment*>& extraHeader);

}  // namespace j2k
