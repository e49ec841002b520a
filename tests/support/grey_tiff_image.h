// Writes small 8-bit grey TIFFs byte by byte, with the directory ahead of the
// pixel data: cutting such a file short loses pixel blocks (strips or tiles)
// while libtiff can still open it, which is how scanner and archive files
// usually arrive damaged.
// For test code, one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quilvane::test {

struct GreyTiffLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    bool tiled = false;
    uint32_t rowsPerStrip = 1;  // stripped images
    uint32_t tileSize = 16;     // tiled images: square tiles, a multiple of 16
};

struct GreyTiffBytes {
    std::vector<uint8_t> bytes;
    uint32_t dataStart = 0;  // offset of the first pixel block
    uint32_t blockSize = 0;  // bytes per strip or tile (blocks follow in order)
};

// pixel(column, row) gives each sample; tile fill beyond the image is 0.
inline GreyTiffBytes MakeGreyTiff(const GreyTiffLayout& layout,
                                  const std::function<uint8_t(uint32_t, uint32_t)>& pixel) {
    const uint32_t across = layout.tiled ? (layout.width + layout.tileSize - 1) / layout.tileSize : 1;
    const uint32_t down = layout.tiled ? (layout.height + layout.tileSize - 1) / layout.tileSize
                                       : (layout.height + layout.rowsPerStrip - 1) / layout.rowsPerStrip;
    const uint32_t blocks = across * down;
    const uint32_t blockSize =
        layout.tiled ? layout.tileSize * layout.tileSize : layout.width * layout.rowsPerStrip;

    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const uint16_t kShort = 3, kLong = 4;
    std::vector<Entry> entries = {{256, kLong, 1, layout.width},
                                  {257, kLong, 1, layout.height},
                                  {258, kShort, 1, 8},
                                  {259, kShort, 1, 1},
                                  {262, kShort, 1, 1}};
    size_t offsetsEntry, countsEntry;
    if (layout.tiled) {
        entries.push_back({277, kShort, 1, 1});
        entries.push_back({322, kLong, 1, layout.tileSize});
        entries.push_back({323, kLong, 1, layout.tileSize});
        offsetsEntry = entries.size();
        entries.push_back({324, kLong, blocks, 0});
        countsEntry = entries.size();
        entries.push_back({325, kLong, blocks, 0});
    } else {
        offsetsEntry = entries.size();
        entries.push_back({273, kLong, blocks, 0});
        entries.push_back({277, kShort, 1, 1});
        entries.push_back({278, kLong, 1, layout.rowsPerStrip});
        countsEntry = entries.size();
        entries.push_back({279, kLong, blocks, 0});
    }
    const uint32_t ifdSize = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    const uint32_t offsetsAt = 8 + ifdSize;
    const uint32_t countsAt = offsetsAt + 4 * blocks;
    const uint32_t dataStart = countsAt + 4 * blocks;
    // With one block the value sits in the entry itself.
    entries[offsetsEntry].value = blocks == 1 ? dataStart : offsetsAt;
    entries[countsEntry].value = blocks == 1 ? blockSize : countsAt;

    GreyTiffBytes out;
    std::vector<uint8_t>& b = out.bytes;
    auto u16 = [&b](uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&u16](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    b.push_back('I');
    b.push_back('I');
    u16(42);
    u32(8);
    u16(static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        if (e.type == kShort && e.count == 1) {
            u16(e.value);
            u16(0);
        } else {
            u32(e.value);
        }
    }
    u32(0);
    // Written even for one block (then unused) so the data starts where computed.
    for (uint32_t i = 0; i < blocks; ++i) u32(dataStart + i * blockSize);
    for (uint32_t i = 0; i < blocks; ++i) u32(blockSize);
    for (uint32_t by = 0; by < down; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx) {
            const uint32_t w = layout.tiled ? layout.tileSize : layout.width;
            const uint32_t h = layout.tiled ? layout.tileSize : layout.rowsPerStrip;
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t col = bx * (layout.tiled ? layout.tileSize : 0) + x;
                    const uint32_t row = by * h + y;
                    b.push_back(col < layout.width && row < layout.height ? pixel(col, row) : 0);
                }
            }
        }
    }
    out.dataStart = dataStart;
    out.blockSize = blockSize;
    return out;
}

}  // namespace quilvane::test
