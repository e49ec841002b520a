#include "ncs_ecw/jp2_boxes.h"

#include "ncs_ecw/codestream_markers.h"

namespace {

void PutType(std::vector<uint8_t>& out, const char (&type)[5]) { out.insert(out.end(), type, type + 4); }

}  // namespace

std::vector<uint8_t> Jp2HeaderBoxes(uint32_t width, uint32_t height, uint16_t bands, Jp2Colour colour) {
    std::vector<uint8_t> out;
    // Signature box.
    j2k::Put32(out, 12);
    PutType(out, "jP  ");
    j2k::Put32(out, 0x0D0A870A);
    // File type: brand jp2, minor version 0, compatible with jp2.
    j2k::Put32(out, 20);
    PutType(out, "ftyp");
    PutType(out, "jp2 ");
    j2k::Put32(out, 0);
    PutType(out, "jp2 ");
    // Header super-box: image header (22 bytes) and colour specification (15).
    j2k::Put32(out, 8 + 22 + 15);
    PutType(out, "jp2h");
    j2k::Put32(out, 22);
    PutType(out, "ihdr");
    j2k::Put32(out, height);
    j2k::Put32(out, width);
    j2k::Put16(out, bands);
    out.push_back(7);  // 8 bits, unsigned
    out.push_back(7);  // compressed with JPEG 2000
    out.push_back(0);  // colour space known
    out.push_back(0);  // no intellectual property box
    j2k::Put32(out, 15);
    PutType(out, "colr");
    out.push_back(1);  // enumerated colour space
    out.push_back(0);  // precedence
    out.push_back(0);  // approximation
    j2k::Put32(out, static_cast<uint32_t>(colour));
    return out;
}

std::vector<uint8_t> Jp2CodestreamBoxHeader(uint32_t length) {
    std::vector<uint8_t> out;
    j2k::Put32(out, length);
    PutType(out, "jp2c");
    return out;
}
