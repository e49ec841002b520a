/*
 * Parses a JPEG 2000 code stream into main-header segments and tile-parts, and writes SIZ segments
 * and tile-parts back, all big-endian. ParseCodestream walks the buffer once. After SOC, the
 * segments up to the first SOT form the main header. Each tile-part then runs from its SOT,
 * through its header segments to SOD, and on to the end given by its length field. Its data stays
 * a pointer into the caller's buffer, which must outlive the parsed result.
 */
#include "ncs_ecw/codestream_markers.h"

namespace j2k {

namespace {

// High byte first, the order of every code-stream field.
uint32_t Get16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Get32(const uint8_t* p) { return (Get16(p) << 16) | Get16(p + 2); }

bool Refuse(std::string* error, const std::string& why) {
    if (error != nullptr) *error = "malformed code stream: " + why;
    return false;
}

// Reads the marker segment at `at`; false when it runs past `end`.
bool ReadSegment(const uint8_t* data, size_t at, size_t end, Segment* out) {
    // The marker and the length field (4 bytes) must both fit before the length can be read.
    if (at + 4 > end) return false;
    const uint32_t length = Get16(data + at + 2);
    // The length counts itself and the parameters but not the marker, so a segment spans 2 +
    // length bytes. A SIZ segment with 3 bands has length 47 and spans 49 bytes.
    if (length < 2 || at + 2 + length > end) return false;
    out->marker = static_cast<uint16_t>(Get16(data + at));
    out->bytes.assign(data + at, data + at + 2 + length);
    return true;
}

}  // namespace

// Keeps only the low 16 bits, high byte first: 0x1234 gives 12 34.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

const Segment* Codestream::Find(uint16_t marker) const {
    for (const Segment& segment : mainHeader) {
        if (segment.marker == marker) return &segment;
    }
    return nullptr;
}

bool ParseCodestream(const uint8_t* data, size_t size, Codestream* out, std::string* error) {
    *out = Codestream();
    // At least 4 bytes are needed to hold SOC and EOC.
    if (data == nullptr || size < 4 || Get16(data) != kSOC) return Refuse(error, "no start marker");
    if (Get16(data + size - 2) != kEOC) return Refuse(error, "no end marker");
    // Every segment and tile-part must end before EOC.
    const size_t end = size - 2;  // where EOC starts
    size_t at = 2;
    while (at < end && Get16(data + at) != kSOT) {
        Segment segment;
        if (!ReadSegment(data, at, end, &segment)) return Refuse(error, "main header segment cut short");
        at += segment.bytes.size();
        out->mainHeader.push_back(std::move(segment));
    }
    while (at < end) {
        Segment sot;
        // An SOT segment is 12 bytes: marker, length 10, tile index, a 32-bit part length, part
        // index and part count.
        if (Get16(data + at) != kSOT || !ReadSegment(data, at, end, &sot) || sot.bytes.size() != 12) {
            return Refuse(error, "tile-part does not start with a complete SOT segment");
        }
        TilePart part;
        part.tileIndex = static_cast<uint16_t>(Get16(sot.bytes.data() + 4));
        const uint32_t partLength = Get32(sot.bytes.data() + 6);
        part.partIndex = sot.bytes[10];
        part.partCount = sot.bytes[11];
        // A length of 0 means the last tile-part, running to the end marker.
        const size_t partEnd = partLength == 0 ? end : at + partLength;
        // The length counts from the SOT marker, so 14 bytes (SOT plus SOD) is the smallest part.
        // A length of 1000 at offset 200 ends at 1200.
        if (partEnd > end || partEnd < at + 14) return Refuse(error, "tile-part length out of range");
        at += sot.bytes.size();
        // Testing at + 2 first keeps the SOD check inside the tile-part.
        while (at + 2 <= partEnd && Get16(data + at) != kSOD) {
            Segment segment;
            if (!ReadSegment(data, at, partEnd, &segment)) return Refuse(error, "tile-part header cut short");
            at += segment.bytes.size();
            part.header.push_back(std::move(segment));
        }
        if (at + 2 > partEnd) return Refuse(error, "tile-part without start of data");
        at += 2;
        // Points into the caller's buffer; nothing is copied.
        part.data = data + at;
        part.size = partEnd - at;
        at = partEnd;
        out->tileParts.push_back(std::move(part));
    }
    return true;
}

Segment MakeSiz(uint16_t rsiz, uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight,
                uint32_t bands, uint32_t top) {
    Segment siz;
    siz.marker = kSIZ;
    std::vector<uint8_t>& b = siz.bytes;
    Put16(b, kSIZ);
    // The length is 36 parameter bytes plus 2 for the field itself plus 3 per band, so 3 bands
    // give 47.
    Put16(b, 38 + 3 * bands);
    Put16(b, rsiz);
    Put32(b, width);
    // The height field is the extent from the origin, so it includes the offset rows. With top 256
    // and height 512 it is 768, with an image offset of 256.
    Put32(b, top + height);
    Put32(b, 0);  // image offset
    Put32(b, top);
    Put32(b, tileWidth);
    Put32(b, tileHeight);
    Put32(b, 0);  // tile offset
    // The tile grid starts at the same row, so the first tile row begins with the image.
    Put32(b, top);
    Put16(b, bands);
    for (uint32_t band = 0; band < bands; ++band) {
        // 7 is the bit depth minus one, with the sign bit clear.
        b.push_back(7);  // unsigned, 8 bits
        b.push_back(1);  // no subsampling
        b.push_back(1);
    }
    return siz;
}

bool AppendTilePart(std::vector<uint8_t>& out, const TilePart& part, uint16_t tileIndex,
                    const std::vector<const Segment*>& extraHeader) {
    size_t headerBytes = 0;
    for (const Segment* segment : extraHeader) headerBytes += segment->bytes.size();
    for (const Segment& segment : part.header) headerBytes += segment.bytes.size();
    // The part length covers the 12-byte SOT segment, all header bytes, 2 for SOD, and the data.
    // 20 header bytes and 1000 data bytes give 1034.
    const uint64_t length = 12 + uint64_t{headerBytes} + 2 + part.size;
    // Checked before anything is written, so out is unchanged on false.
    if (length > UINT32_MAX) return false;
    Put16(out, kSOT);
    Put16(out, 10);
    Put16(out, tileIndex);
    Put32(out, static_cast<uint32_t>(length));
    out.push_back(part.partIndex);
    out.push_back(part.partCount);
    for (const Segment* segment : extraHeader)
        out.insert(out.end(), segment->bytes.begin(), segment->bytes.end());
    for (const Segment& segment : part.header)
        out.insert(out.end(), segment.bytes.begin(), segment.bytes.end());
    Put16(out, kSOD);
    out.insert(out.end(), part.data, part.data + part.size);
    return true;
}

}  // namespace j2k
