// Codes one tile with OpenJPH's high-throughput block coder. The tile is coded
// as a code stream of its own whose image starts at the tile's origin, so its
// resolutions, subbands and code-blocks are exactly those of that tile in the
// whole image; its packet data is then re-emitted as that tile of the whole
// image, with its own quantisation in the tile header. Each call is
// independent: calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ncs_ecw/codestream_markers.h"

struct HtCodingSettings {
    uint32_t bands = 1;
    bool colourTransform = false;  // on the first three bands
    uint32_t blockWidth = 64;
    uint32_t blockHeight = 64;
    uint32_t tileWidth = 512;  // size of a full tile of the image
    uint32_t tileHeight = 512;
    uint32_t decompositions = 5;  // six resolutions, as on the classic path
};

// Planar 8-bit samples of a tile: sample (x, y) of band b (x, y relative to
// the tile) is planes[b][y * stride + x]. Borrowed.
struct HtTileSamples {
    std::vector<const uint8_t*> planes;
    size_t stride = 0;
};

// The tile at columns [x0, x1) and rows [y0, y1) of the image.
struct HtTileRect {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Main-header segments shared by every tile: capabilities, coding style and a
// default quantisation. The capabilities bound the magnitude bits of any tile
// coded with a step of at least `finestStep`.
struct HtMainHeader {
    j2k::Segment cap;
    j2k::Segment cod;
    j2k::Segment qcd;
};

// Makes the main-header segments. Throws when OpenJPH refuses the settings
// (see CoderFailureReason).
HtMainHeader MakeHtMainHeader(const HtCodingSettings& settings, const HtTileRect& firstTile,
                              double finestStep);

// Codes the tile with quantisation step `step` (relative to the sample range)
// and appends it, numbered `tileIndex`, as complete tile-parts to `out`.
// Throws when the coder fails or writes something that does not fit `header`
// (see CoderFailureReason).
void CodeHtTile(const HtCodingSettings& settings, const HtMainHeader& header, const HtTileRect& rect,
                uint16_t tileIndex, const HtTileSamples& samples, double step, std::vector<uint8_t>& out);

// The reason for the exception being handled, whatever its type: OpenJPH
// also throws bare strings ("malloc failed"), which no std::exception handler
// catches. Call only inside a catch block.
std::string CoderFailureReason();

// Makes OpenJPH report failures as exceptions instead of printing them, and
// keeps its information and warnings quiet. Safe to call many times; must be
// called before the first coding.
void QuietenOpenJph();
