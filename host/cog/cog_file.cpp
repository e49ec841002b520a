/*
 * Assembles a Cloud Optimized GeoTIFF from tiles already compressed in the bands' tile files.
 * WriteCogFile first opens every tile file to count tiles and bytes, which decides between classic
 * TIFF and BigTIFF. Write then places GDAL's structural note after the header, writes each level's
 * directory with its tile tables deferred, and forces those tables out right after the
 * directories. It then copies the tiles level by level, starting from the smallest overview, each
 * written raw between a four-byte size and a copy of its last four bytes. On failure the output,
 * when it is a regular file, is removed.
 */
#include "cog/cog_file.h"

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/interrupt.h"
#include "base/paths.h"
#include "base/write_all.h"
#include "common/tiff_file.h"

namespace quilvane::host {
namespace {

constexpr uint32_t kNodataTag = 42113;  // GDAL's, as ASCII
// The GeoTIFF tags: pixel scale, tie points, transformation, key directory,
// double and ASCII parameters.
constexpr uint32_t kGeoTags[] = {33550, 33922, 34264, 34735, 34736, 34737};

// So that libtiff writes the tags it does not know by itself.
void RegisterTags(TIFF* t) {
    // The -1 counts make every tag variable in length; the numeric tags pass their count with the
    // value, the ASCII ones do not.
    static const TIFFFieldInfo fields[] = {
        {33550, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelPixelScaleTag")},
        {33922, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTiepointTag")},
        {34264, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTransformationTag")},
        {34735, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectoryTag")},
        {34736, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoDoubleParamsTag")},
        {34737, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GeoASCIIParamsTag")},
        {kNodataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
    };
    // Fields libtiff already knows are skipped, so calling this again for each directory adds
    // nothing twice.
    for (const TIFFFieldInfo& f : fields)
        if (!TIFFFindField(t, f.field_tag, TIFF_ANY)) TIFFMergeFieldInfo(t, &f, 1);
}

// One GeoTIFF tag as the template holds it.
struct Tag {
    uint32_t tag = 0;
    TIFFDataType type = TIFF_NOTYPE;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
};

// Copies the value of each GeoTIFF tag present in the file at path, as raw bytes with their type
// and count; absent or unreadable tags are left out.
Result<std::vector<Tag>> ReadGeoTags(const std::string& path) {
    TiffFile file;
    const Status opened = file.Open(path, "r");
    if (!opened.ok()) return opened.Prefixed("cannot read the georeferencing in " + Quoted(path) + ": ");
    TIFF* t = file.Get();
    std::vector<Tag> tags;
    for (const uint32_t tag : kGeoTags) {
        const TIFFField* field = TIFFFindField(t, tag, TIFF_ANY);
        if (!field) continue;
        Tag value;
        value.tag = tag;
        value.type = TIFFFieldDataType(field);
        const void* data = nullptr;
        // Tags with a passed count come with it; TIFF_VARIABLE2 means a 32-bit count, otherwise a
        // 16-bit one.
        if (TIFFFieldPassCount(field)) {
            uint32_t count32 = 0;
            uint16_t count16 = 0;
            const bool wide = TIFFFieldReadCount(field) == TIFF_VARIABLE2;
            if (!(wide ? TIFFGetField(t, tag, &count32, &data) : TIFFGetField(t, tag, &count16, &data)))
                continue;
            value.count = wide ? count32 : count16;
        } else {
            // ASCII tags come as one text; its count includes the terminating null.
            const char* text = nullptr;
            if (!TIFFGetField(t, tag, &text) || !text) continue;
            data = text;
            value.count = uint32_t(std::strlen(text) + 1);
        }
        const int size = TIFFDataWidth(value.type);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // The value points into the open TIFF, which closes at the end of this function, so its
        // bytes are copied; for example, 3 doubles take 24 bytes.
        value.bytes.assign(p, p + size_t(value.count) * size_t(size > 0 ? size : 1));
        tags.push_back(std::move(value));
    }
    return tags;
}

void SetTag(TIFF* t, const Tag& tag) {
    if (tag.type == TIFF_ASCII) {
        const std::string text(tag.bytes.begin(), tag.bytes.end());
        TIFFSetField(t, tag.tag, text.c_str());
    } else {
        TIFFSetField(t, tag.tag, int(tag.count), tag.bytes.data());
    }
}

// GDAL's note after the header: it tells readers that this file keeps the
// COG layout, and that each tile sits between its size and its last bytes.
std::string StructuralNote() {
    // The space at the end is room for GDAL to turn NO into YES in place,
    // should the file be edited.
    const std::string body =
        "LAYOUT=IFDS_BEFORE_DATA\nBLOCK_ORDER=ROW_MAJOR\nBLOCK_LEADER=SIZE_AS_UINT4\n"
        "BLOCK_TRAILER=LAST_4_BYTES_REPEATED\nKNOWN_INCOMPATIBLE_EDITION=NO\n ";
    char head[64];
    // The size is padded to six digits, so a body of 150 bytes reads 000150 and the header's
    // length does not depend on it.
    std::snprintf(head, sizeof head, "GDAL_STRUCTURAL_METADATA_SIZE=%06d bytes\n", int(body.size()));
    return head + body;
}

// What the tile files hold: their tiles' total bytes and count. Each is
// opened here and closed again: a large job has thousands.
struct Sources {
    unsigned long long dataBytes = 0, tiles = 0;
};

// Opens a band's tile file and checks that it was coded as the COG will be.
Status OpenTileFile(const std::string& path, const CogAssembly& a, TiffFile& file) {
    const Status opened = file.Open(path, "r");
    if (!opened.ok()) return opened.Prefixed("cannot read the tiles in " + Quoted(path) + ": ");
    uint16_t compression = 0, samples = 0;
    uint32_t tileWidth = 0;
    TIFFGetFieldDefaulted(file.Get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(file.Get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Only the compression, sample count and tile width are compared with the COG's settings.
    TIFFGetField(file.Get(), TIFFTAG_TILEWIDTH, &tileWidth);
    if (compression != a.settings.compression || samples != a.samples ||
        tileWidth != uint32_t(a.settings.blockSize))
        return Status::InvalidData(Quoted(path) + " holds tiles of compression " +
                                   std::to_string(compression) + ", " + std::to_string(samples) +
                                   " samples, " + std::to_string(tileWidth) +
                                   " pixels wide, not those of this COG");
    return Status::Ok();
}

// Opens every tile file of every level to total its tile bytes, and checks that each level has
// exactly the tiles its size needs.
Status SizeSources(const CogAssembly& a, Sources* sources) {
    const int block = a.settings.blockSize;
    for (size_t k = 0; k < a.levels.size(); ++k) {
        unsigned long long tiles = 0;
        for (const std::string& path : a.tileFiles[k]) {
            TiffFile file;
            const Status opened = OpenTileFile(path, a, file);
            if (!opened.ok()) return opened;
            const uint32_t n = TIFFNumberOfTiles(file.Get());
            // Each tile adds 8 bytes: its four-byte size before it and its four repeated bytes
            // after it.
            for (uint32_t i = 0; i < n; ++i) sources->dataBytes += TIFFGetStrileByteCount(file.Get(), i) + 8;
            tiles += n;
        }
        // A level of 1000 x 600 pixels in 512-pixel tiles needs 2 x 2 = 4 tiles, each side rounded
        // up.
        const unsigned long long expected = ((unsigned long long)(a.levels[k].width + block - 1) / block) *
                                            ((unsigned long long)(a.levels[k].height + block - 1) / block);
        if (tiles != expected)
            return Status::IoError("the bands made " + std::to_string(tiles) + " tiles of level " +
                                   std::to_string(k) + " instead of " + std::to_string(expected));
        sources->tiles += tiles;
    }
    return Status::Ok();
}

// Sets level k's directory tags: size, 8-bit unsigned contiguous samples, square tiles of
// blockSize, coding and nodata.
bool SetLevelTags(TIFF* t, const CogAssembly& a, size_t k) {
    const CogSettings& s = a.settings;
    if (k > 0) TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(a.levels[k].width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(a.levels[k].height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, a.samples);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(s.blockSize));
    TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(s.blockSize));
    // False when this libtiff cannot code the settings' compression; the caller reports it as
    // unsupported.
    if (!SetTiffCoding(t, s, a.samples)) return false;
    if (s.nodata) TIFFSetField(t, kNodataTag, std::to_string(*s.nodata).c_str());
    return true;
}

// Every tile of level k, in row order, from its tile files into `t` (its
// directory current), each between its size and its last four bytes.
Status CopyTiles(TiffFile& out, int fd, const CogAssembly& a, size_t k) {
    TIFF* t = out.Get();
    std::vector<uint8_t> tile;
    // Tile indexes run on across the tile files, since together they hold the level's tile rows in
    // order.
    uint32_t index = 0;
    for (const std::string& path : a.tileFiles[k]) {
        TiffFile file;
        const Status opened = OpenTileFile(path, a, file);
        if (!opened.ok()) return opened;
        TIFF* in = file.Get();
        const uint32_t n = TIFFNumberOfTiles(in);
        for (uint32_t i = 0; i < n; ++i, ++index) {
            if (InterruptSignal() != 0) return Status::Interrupted("interrupted");
            const uint64_t bytes = TIFFGetStrileByteCount(in, i);
            // The buffer holds the size prefix, the tile's bytes from offset 4, and room for the
            // trailer.
            tile.resize(size_t(bytes) + 8);
            if (TIFFReadRawTile(in, i, tile.data() + 4, tmsize_t(bytes)) != tmsize_t(bytes))
                return Status::IoError("cannot read a tile of " + Quoted(path) + ": " + file.LastError());
            const uint32_t size = uint32_t(bytes);
            std::memcpy(tile.data(), &size, 4);  // the file is little-endian, as this machine
            // Buffer offset `bytes` is the tile's last four bytes, shifted by the four-byte
            // prefix; they go right after the tile.
            std::memcpy(tile.data() + 4 + bytes, tile.data() + bytes, 4);
            const std::string where =
                "cannot write tile " + std::to_string(index) + " of level " + std::to_string(k);
            // The prefix goes at the current end of the file; the trailer's offset, end + 4 +
            // bytes, counts on the tile's raw data landing right after the prefix.
            const off_t end = ::lseek(fd, 0, SEEK_END);
            if (end < 0 || !WriteAll(fd, tile.data(), 4, end))
                return Status::IoError(where + ": " + std::strerror(errno));
            if (TIFFWriteRawTile(t, index, tile.data() + 4, tmsize_t(bytes)) != tmsize_t(bytes))
                return Status::IoError(where + ": " + out.LastError());
            if (!WriteAll(fd, tile.data() + 4 + bytes, 4, end + 4 + off_t(bytes)))
                return Status::IoError(where + ": " + std::strerror(errno));
        }
    }
    return Status::Ok();
}

Status Write(const CogAssembly& a, TiffFile& out) {
    TIFF* t = out.Get();
    const int fd = TIFFFileno(t);
    const std::string note = StructuralNote();
    // The note starts right after the header: 16 bytes for BigTIFF, 8 for classic TIFF.
    if (!WriteAll(fd, note.data(), note.size(), TIFFIsBigTIFF(t) ? 16 : 8))
        return Status::IoError(std::strerror(errno));
    std::vector<Tag> geo;
    if (!a.geoTags.empty()) {
        Result<std::vector<Tag>> read = ReadGeoTags(a.geoTags);
        if (!read.ok()) return read.status();
        geo = std::move(*read);
    }
    // The directories first, their tile tables left for later...
    for (size_t k = 0; k < a.levels.size(); ++k) {
        RegisterTags(t);
        if (!SetLevelTags(t, a, k))
            return Status::Unsupported("this libtiff cannot code compression " +
                                       std::to_string(a.settings.compression));
        // Only the full-resolution directory carries the georeferencing.
        if (k == 0)
            for (const Tag& tag : geo) SetTag(t, tag);
        // The tile offset and byte count tables are left out of this directory write, so the
        // directories stay together at the front.
        TIFFDeferStrileArrayWriting(t);
        if (!TIFFWriteCheck(t, 1, "cog") || !TIFFWriteDirectory(t))
            return Status::IoError("cannot write the directory of level " + std::to_string(k) + ": " +
                                   out.LastError());
    }
    // ... which follow them, so that a reader's first request holds them all ...
    for (size_t k = 0; k < a.levels.size(); ++k)
        if (!TIFFSetDirectory(t, tdir_t(k)) || !TIFFForceStrileArrayWriting(t))
            return Status::IoError("cannot write the tile table of level " + std::to_string(k) + ": " +
                                   out.LastError());
    // ... then the tiles, the smallest overview first.
    for (size_t k = a.levels.size(); k-- > 0;) {
        // Going back to level k's directory lets the raw tiles go into its tile table, which
        // TIFFFlush then writes out.
        if (!TIFFSetDirectory(t, tdir_t(k)))
            return Status::IoError("cannot go back to level " + std::to_string(k) + ": " + out.LastError());
        const Status copied = CopyTiles(out, fd, a, k);
        if (!copied.ok()) return copied;
        // The flush writes into this level's tile table the offsets and byte counts its tiles now
        // have.
        if (!TIFFFlush(t))
            return Status::IoError("cannot write the tile table of level " + std::to_string(k) + ": " +
                                   out.LastError());
    }
    return Status::Ok();
}

}  // namespace

Status WriteCogFile(const CogAssembly& a) {
    const std::string what = "cannot write the COG " + Quoted(a.output) + ": ";
    Sources sources;
    const Status opened = SizeSources(a, &sources);
    if (!opened.ok()) return opened.Prefixed(what);
    // Everything but the tiles is small: directories and two tables of
    // eight bytes a tile, with room to spare.
    const unsigned long long total = sources.dataBytes + sources.tiles * 16 + a.levels.size() * 4096 + 4096;
    // Classic TIFF offsets are 32 bits, so the estimate must stay under 4 GiB.
    const bool fits = total < (1ULL << 32);
    if (!fits && a.settings.bigTiff == "NO")
        return Status::InvalidArgument(what + "it needs " + std::to_string(total) +
                                       " bytes, more than a classic TIFF holds; use BIGTIFF=YES");
    // BigTIFF when asked for, or when the estimate outgrows classic TIFF and the setting is not
    // NO; for example, 5 GB of tiles with any other setting gives BigTIFF.
    const bool big = a.settings.bigTiff == "YES" || !fits;
    TiffFile out;
    Status done = out.Open(a.output, big ? "w8" : "w");
    if (!done.ok()) return done.Prefixed(what);
    done = Write(a, out);
    // A close error counts only when writing succeeded, so the first reason is the one reported.
    if (out.Close() != 0 && done.ok()) done = Status::IoError(out.LastError());
    if (!done.ok()) {
        // Only what this wrote: an output named /dev/something stays.
        struct stat info;
        if (::stat(a.output.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(a.output.c_str());
        // An interrupt keeps its own code, so the caller can tell it from a failure.
        return done.code() == StatusCode::kInterrupted ? Status::Interrupted(what + "interrupted")
                                                       : done.Prefixed(what);
    }
    return Status::Ok();
}

}  // namespace quilvane::host
