/*
 * Joins band code streams, each coded separately as a run of whole tile rows of one image, into
 * one JP2 file. ReadBand opens each band and copies its main header. It reads SIZ for the band's
 * rows and the image-wide number of its first tile, and lists its tile-parts from their SOT
 * segments without reading their data. AssembleJp2FromBands checks that the bands follow one
 * another from row 0 to the image height and are coded alike. Write then emits the JP2 boxes, the
 * first band's header with SIZ set to the whole image, and every tile-part with its tile number
 * shifted. Any file left by a failure is removed.
 */
#include "ncs_ecw/jp2_band_assembly.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ncs_ecw/codestream_markers.h"
#include "ncs_ecw/jp2_boxes.h"
#include "ncs_ecw/tile_layout.h"

namespace {

// These are the marker codes of the JPEG 2000 code-stream syntax.
constexpr uint16_t kSoc = 0xFF4F, kSiz = 0xFF51, kSot = 0xFF90, kEoc = 0xFFD9;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Code-stream fields are big-endian.
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Get32(const uint8_t* p) { return Get16(p) << 16 | Get16(p + 2); }
void Set32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool ReadExactly(std::FILE* f, void* to, size_t bytes) { return std::fread(to, 1, bytes, f) == bytes; }

// One band's code stream: its main header, where its tiles begin among the
// image's, and its tile-parts' place and size.
struct Band {
    // The file stays open from reading to writing, so tile-parts are copied by their offsets.
    File file;
    std::vector<uint8_t> header;  // SOC up to the first SOT
    std::vector<uint8_t> coding;  // the same with its rows left out: alike in every band
    uint32_t top = 0, end = 0;    // its rows of the image
    uint32_t firstTile = 0;
    struct Part {
        // at is the offset of the part's SOT marker, and bytes is its Psot, the whole part's
        // length including the SOT segment.
        int64_t at = 0;
        uint32_t bytes = 0;
    };
    std::vector<Part> parts;
};

// Reads the main header and finds the tile-parts of `path`, checked against
// the image it is a band of.
bool ReadBand(const std::string& path, const Jp2EncodeSettings& image, const TileLayout& layout, Band* band,
              std::string* error) {
    const std::string what = "band code stream '" + path + "': ";
    band->file.reset(std::fopen(path.c_str(), "rb"));
    if (!band->file) {
        *error = what + std::strerror(errno);
        return false;
    }
    std::FILE* f = band->file.get();
    uint8_t marker[4];
    if (!ReadExactly(f, marker, 2) || Get16(marker) != kSoc) {
        *error = what + "no start of code stream";
        return false;
    }
    band->header.assign(marker, marker + 2);
    bool sized = false;
    for (;;) {
        if (!ReadExactly(f, marker, 2)) {
            *error = what + "ends in its main header";
            return false;
        }
        // The main header ends at the first SOT. Its two bytes are already read, which is why the
        // tile-part walk starts 2 bytes back.
        if (Get16(marker) == kSot) break;
        // A segment length counts its own two bytes, so anything under 2 is broken.
        if (!ReadExactly(f, marker + 2, 2) || Get16(marker + 2) < 2) {
            *error = what + "a broken marker segment";
            return false;
        }
        const size_t at = band->header.size();
        band->header.insert(band->header.end(), marker, marker + 4);
        // For example, a length of 41 makes the segment 43 bytes: the marker, then 41.
        band->header.resize(at + 2 + Get16(marker + 2));
        if (!ReadExactly(f, band->header.data() + at + 4, Get16(marker + 2) - 2)) {
            *error = what + "ends in its main header";
            return false;
        }
        // A SIZ length of at least 38 keeps every field read below inside the segment.
        if (Get16(marker) == kSiz && Get16(marker + 2) >= 38) {
            const uint8_t* siz = band->header.data() + at + 4;  // Rsiz onwards
            // Tiles are as wide as the layout's; the coder chose their height.
            const uint32_t width = Get32(siz + 2), end = Get32(siz + 6), yo = Get32(siz + 14);
            const uint32_t tileWidth = Get32(siz + 18), tileHeight = Get32(siz + 22);
            // The checks are that the width and band count are the image's, the tiles are the
            // layout's width, the tile height divides the top row, the tile offset equals the
            // image offset, and the band holds at least one row inside the image.
            if (width != image.width || Get16(siz + 34) != image.bands || tileWidth != layout.tileSize ||
                tileHeight == 0 || yo % tileHeight != 0 || Get32(siz + 30) != yo || end <= yo ||
                end > image.height) {
                *error = what + "not a band of this image";
                return false;
            }
            band->top = yo;
            band->end = end;
            // For example, a top of 1024 with 512-row tiles and 4 tiles across makes the band's
            // first tile 8.
            band->firstTile = yo / tileHeight * layout.tilesAcross;
            sized = true;
        }
    }
    if (!sized) {
        *error = what + "no image size";
        return false;
    }
    band->coding = band->header;
    // The walk goes from just after SOC, one marker segment at a time, stepping by 2 plus each
    // length field.
    for (size_t at = 2; at + 4 <= band->coding.size(); at += 2 + Get16(&band->coding[at + 2])) {
        if (Get16(&band->coding[at]) != kSiz) continue;
        uint8_t* siz = &band->coding[at + 4];
        for (int field : {6, 14, 30}) Set32(siz + field, 0);  // Ysiz, YOsiz, YTOsiz
    }
    // The tile-parts, each SOT marker segment giving the part's length.
    for (int64_t at = ftello(f) - 2;;) {
        uint8_t sot[12];
        if (fseeko(f, at, SEEK_SET) != 0 || !ReadExactly(f, sot, 2)) {
            *error = what + "ends before its end marker";
            return false;
        }
        if (Get16(sot) == kEoc) break;
        // Psot must cover at least the 12-byte SOT segment; this also rejects 0, which would mean
        // a part running to the end.
        if (Get16(sot) != kSot || !ReadExactly(f, sot + 2, 10) || Get32(sot + 6) < 12) {
            *error = what + "a broken tile-part";
            return false;
        }
        band->parts.push_back({at, Get32(sot + 6)});
        at += Get32(sot + 6);
    }
    return true;
}

bool Copy(std::FILE* from, std::FILE* to, uint64_t bytes, std::vector<uint8_t>& buffer) {
    while (bytes > 0) {
        // Data is copied in chunks of the buffer size. For example, 2.5 MiB through the 1 MiB
        // buffer takes three reads.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, buffer.size()));
        if (!ReadExactly(from, buffer.data(), n) || std::fwrite(buffer.data(), 1, n, to) != n) return false;
        bytes -= n;
    }
    return true;
}

bool Write(const std::string& output, const Jp2EncodeSettings& image, std::vector<Band>& bands,
           std::string* error) {
    // The first band's main header as the whole image's: its height, with
    // the image and its tiles starting at row 0.
    std::vector<uint8_t> header = bands.front().header;
    for (size_t at = 2; at + 4 <= header.size(); at += 2 + Get16(&header[at + 2])) {
        if (Get16(&header[at]) != kSiz) continue;
        uint8_t* siz = &header[at + 4];
        Set32(siz + 6, image.height);  // Ysiz
        Set32(siz + 14, 0);            // YOsiz
        Set32(siz + 30, 0);            // YTOsiz
    }
    // The code stream is the header, every tile-part and the 2-byte end marker. The box adds its
    // 8-byte header, and a length beyond 32 bits is written as 0, meaning the box runs to the end
    // of the file.
    uint64_t codestream = header.size() + 2;
    for (const Band& band : bands)
        for (const Band::Part& part : band.parts) codestream += part.bytes;
    const Jp2Colour colour = image.bands == 1                ? Jp2Colour::Grey
                             : image.rgb && image.bands == 3 ? Jp2Colour::Srgb
                                                             : Jp2Colour::Unspecified;
    std::vector<uint8_t> start =
        Jp2HeaderBoxes(image.width, image.height, static_cast<uint16_t>(image.bands), colour);
    const std::vector<uint8_t> box =
        Jp2CodestreamBoxHeader(codestream + 8 <= 0xFFFFFFFFu ? static_cast<uint32_t>(codestream + 8) : 0);
    start.insert(start.end(), box.begin(), box.end());
    start.insert(start.end(), header.begin(), header.end());
    // The output is only opened once every band has passed its checks.
    File out(std::fopen(output.c_str(), "wb"));
    if (!out || std::fwrite(start.data(), 1, start.size(), out.get()) != start.size()) {
        *error = "cannot write '" + output + "': " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> buffer(1 << 20);
    for (Band& band : bands) {
        for (const Band::Part& part : band.parts) {
            uint8_t sot[12];
            // The SOT is read again to rewrite Isot, bytes 4 and 5, shifted by the band's first
            // tile. For example, tile 3 of a band starting at tile 8 becomes 11.
            if (fseeko(band.file.get(), part.at, SEEK_SET) != 0 || !ReadExactly(band.file.get(), sot, 12)) {
                *error = "cannot read a tile-part of a band";
                return false;
            }
            const uint32_t tile = band.firstTile + Get16(sot + 4);
            sot[4] = uint8_t(tile >> 8);
            sot[5] = uint8_t(tile);
            // Tile numbers beyond 16 bits are rejected. The rest of the part, bytes - 12, follows
            // on from where the SOT read stopped.
            if (tile > 0xFFFF || std::fwrite(sot, 1, 12, out.get()) != 12 ||
                !Copy(band.file.get(), out.get(), part.bytes - 12, buffer)) {
                *error = "cannot write '" + output + "': " + std::strerror(errno);
                return false;
            }
        }
    }
    const uint8_t end[2] = {0xFF, 0xD9};
    // release hands the file to fclose here, so a failed close is reported and the deleter does
    // not close it again.
    if (std::fwrite(end, 1, 2, out.get()) != 2 || std::fclose(out.release()) != 0) {
        *error = "cannot write '" + output + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool AssembleJp2FromBands(const std::string& output, const Jp2EncodeSettings& image,
                          const std::vector<std::string>& paths, std::string* error) {
    // Only the layout's tile width and tiles across are used in the checks.
    const TileLayout layout = ChooseTileLayout(image.width, image.height, image.bands);
    std::vector<Band> bands(paths.size());
    bool ok = !paths.empty();
    if (!ok) *error = "no bands";
    for (size_t i = 0; ok && i < paths.size(); ++i) ok = ReadBand(paths[i], image, layout, &bands[i], error);
    // Together the bands must be the image's rows in order, coded alike.
    for (size_t i = 0; ok && i < paths.size(); ++i) {
        // The first band must start at row 0, each later one where the one before ended, and the
        // last must end at the image height.
        const uint32_t top = i == 0 ? 0 : bands[i - 1].end;
        const bool last = i + 1 == paths.size();
        if (bands[i].top != top || (last && bands[i].end != image.height) ||
            bands[i].coding != bands[0].coding) {
            *error = "band code stream '" + paths[i] + "': " +
                     (bands[i].coding != bands[0].coding ? "not coded as the first band"
                                                         : "its rows do not follow the band before");
            ok = false;
        }
    }
    if (ok) ok = Write(output, image, bands, error);
    // A file left by a failed Write is removed.
    if (!ok) std::remove(output.c_str());
    return ok;
}
