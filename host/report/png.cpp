/*
 * Encodes an 8-bit image with 1 to 4 interleaved samples per pixel as PNG bytes in memory.
 * EncodePng checks the size, then passes each row with the row above it to FilterRow. FilterRow
 * tries all five PNG filters and appends the cheapest result, led by its filter byte. EncodePng
 * then deflates all the filtered rows in one zlib call. It writes the signature and the IHDR, IDAT
 * and IEND chunks through PutChunk, which frames each chunk with its length and a CRC32 using
 * PutBigEndian.
 */
#include "report/png.h"

#include <zlib.h>

#include <cstdlib>
#include <vector>

namespace quilvane::host {
namespace {

void PutBigEndian(std::string& out, uint32_t value) {
    // Most significant byte first, as PNG requires: 0x0102 becomes the bytes 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char type[4], const std::string& data) {
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    // The CRC covers the chunk type and data but not the length, so its range begins here, after
    // the four length bytes.
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + start), uInt(out.size() - start));
    PutBigEndian(out, static_cast<uint32_t>(crc));
}

int Paeth(int a, int b, int c) {
    // The Paeth predictor picks whichever of left (a), above (b) and upper-left (c) lies nearest
    // to p = a + b - c, preferring a, then b, on ties. For a=10, b=20, c=15: p=15, pa=5, pb=5,
    // pc=0, so it returns c.
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// One row filtered by each of PNG's five filters, the one whose bytes are
// smallest as signed values kept (the usual choice): maps and index images
// take None or Up, photographs Paeth.
void FilterRow(const uint8_t* row, const uint8_t* above, size_t bytes, int step, std::vector<uint8_t>& out) {
    std::vector<uint8_t> trial(bytes);
    std::vector<uint8_t> best;
    unsigned long bestCost = ~0UL;
    for (uint8_t filter = 0; filter < 5; ++filter) {
        unsigned long cost = 0;
        for (size_t i = 0; i < bytes; ++i) {
            // Bytes left of the first pixel (i < step) and every byte above row 0 count as 0, as
            // the PNG decoder assumes.
            const int a = i >= size_t(step) ? row[i - size_t(step)] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= size_t(step) ? above[i - size_t(step)] : 0;
            // Filter 3 averages left and above; both are non-negative, so the integer division
            // floors as PNG specifies.
            const int predicted = filter == 0   ? 0
                                  : filter == 1 ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                                : Paeth(a, b, c);
            // The subtraction wraps modulo 256 through the cast, matching the decoder's modulo-256
            // addition.
            trial[i] = static_cast<uint8_t>(row[i] - predicted);
            // Residuals are read as signed, so 255 costs 1 like 1 does: small differences in
            // either direction count as cheap.
            cost += static_cast<unsigned long>(std::abs(static_cast<int8_t>(trial[i])));
        }
        // The strict comparison keeps the lowest filter number on a tie, so None wins when nothing
        // beats it.
        if (cost < bestCost) {
            bestCost = cost;
            best.assign(1, filter);
            best.insert(best.end(), trial.begin(), trial.end());
        }
    }
    out.insert(out.end(), best.begin(), best.end());
}

}  // namespace

Result<std::string> EncodePng(int width, int height, int channels, const uint8_t* pixels) {
    // Limits width × channels and height to 2^24 each, so row sizes and the IHDR values fit their
    // types. `pixels` must hold height × width × channels bytes.
    if (width < 1 || height < 1 || channels < 1 || channels > 4 || width > (1 << 24) / channels ||
        height > (1 << 24))
        return Status::InvalidArgument("a PNG of " + std::to_string(width) + " x " + std::to_string(height) +
                                       " pixels of " + std::to_string(channels) + " samples is out of range");
    const size_t rowBytes = size_t(width) * size_t(channels);
    std::vector<uint8_t> filtered;
    // Each scanline in the stream is one filter byte followed by rowBytes filtered samples.
    filtered.reserve((rowBytes + 1) * size_t(height));
    for (int r = 0; r < height; ++r)
        FilterRow(pixels + rowBytes * size_t(r), r > 0 ? pixels + rowBytes * size_t(r - 1) : nullptr,
                  rowBytes, channels, filtered);

    // compressBound is the worst-case deflate size, so compress2 has room. It then rewrites
    // packedSize with the real length, and the buffer is trimmed to that.
    uLongf packedSize = compressBound(uLong(filtered.size()));
    std::string packed(packedSize, '\0');
    // Level 6: the page's images are written once per job and read on every view.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, filtered.data(),
                  uLong(filtered.size()), 6) != Z_OK)
        return Status::IoError("cannot compress an image of the report (zlib)");
    packed.resize(packedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBigEndian(header, uint32_t(width));
    PutBigEndian(header, uint32_t(height));
    // Indexed by channel count; entry 0 is never read because channels is at least 1.
    static const char kColourType[] = {0, 0, 4, 2, 6};  // by channels: grey, grey+alpha, RGB, RGBA
    // These five bytes follow width and height to make the 13-byte IHDR body.
    header += {8, kColourType[channels], 0, 0, 0};  // bit depth, colour type, deflate, filters, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    // IEND carries no data, so its CRC covers only the four type bytes.
    PutChunk(png, "IEND", "");
    return png;
}

}  // namespace quilvane::host
