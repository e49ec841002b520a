#include "raster/craster_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quilvane {

CRasterReader::CRasterReader() : ownCache_(std::make_unique<BlockCache>()), cache_(ownCache_.get()) {}

CRasterReader::CRasterReader(BlockCache* cache) : cache_(cache) {
    if (!cache_) {
        ownCache_ = std::make_unique<BlockCache>();
        cache_ = ownCache_.get();
    }
}

CRasterReader::~CRasterReader() { Close(); }

void CRasterReader::ResetGeometry() {
    path_.clear();
    width_ = height_ = 0;
    samples_ = 0;
    rowBytes_ = 0;
    rowsPerBlock_ = 0;
    tileWidth_ = 0;
    tileBytes_ = 0;
    tileBuffer_.clear();
    tileBuffer_.shrink_to_fit();
    failed_.clear();
    pages_.clear();
    pages_.shrink_to_fit();
    lastSlot_ = nullptr;
}

bool CRasterReader::Open(const std::string& path, uint16_t requiredSamples) {
    if (IsOpen()) return false;
    // No memory mapping: a mapped source would count its whole file as
    // resident memory, beyond the cache bound.
    if (!tiff_.Open(path, "rm")) return false;
    if (!Inspect(requiredSamples)) {
        tiff_.Close();
        ResetGeometry();
        return false;
    }
    path_ = path;
    return true;
}

bool CRasterReader::Inspect(uint16_t requiredSamples) {
    TIFF* tif = tiff_.Get();
    uint32_t width = 0, height = 0;
    uint16_t samples = 0, bits = 0, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);

    constexpr uint32_t kMaxSide = uint32_t(std::numeric_limits<int32_t>::max());
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
    if (bits != 8 || samples == 0) return false;
    if (planar != PLANARCONFIG_CONTIG && samples > 1) return false;
    if (requiredSamples != 0 && samples != requiredSamples) return false;

    const uint64_t rowBytes = uint64_t(width) * samples;
    if (rowBytes > kMaxBlockBytes) return false;
    // Catches subsampled or otherwise packed layouts whose rows are not
    // width x samples bytes.
    if (TIFFScanlineSize64(tif) != rowBytes) return false;

    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
        if (tw == 0 || tl == 0) return false;
        const uint64_t tileRow = uint64_t(tw) * samples;
        if (TIFFTileRowSize64(tif) != tileRow) return false;
        const uint64_t tileBytes = TIFFTileSize64(tif);
        if (tileBytes != tileRow * tl || tileBytes > kMaxBlockBytes) return false;
        const uint32_t rows = std::min(tl, height);
        if (uint64_t(rows) * rowBytes > kMaxTileRowBytes) return false;
        layout_ = Layout::Tiles;
        tileWidth_ = tw;
        tileBytes_ = size_t(tileBytes);
        rowsPerBlock_ = tl;
    } else {
        uint32_t rps = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        rps = std::max<uint32_t>(1, std::min(rps, height));
        if (uint64_t(rps) * rowBytes <= kMaxBlockBytes) {
            layout_ = Layout::Strips;
            rowsPerBlock_ = rps;
        } else {
            // A huge strip is read row by row; libtiff then decodes forward
            // through the strip and restarts it to step back.
            layout_ = Layout::Scanlines;
            rowsPerBlock_ = 1;
        }
    }
    width_ = width;
    height_ = height;
    samples_ = samples;
    rowBytes_ = size_t(rowBytes);
    const uint64_t blocks = (uint64_t(height) + rowsPerBlock_ - 1) / rowsPerBlock_;
    pages_.resize(size_t((blocks + kSlotsPerPage - 1) / kSlotsPerPage));
    return true;
}

void CRasterReader::Close() {
    if (!IsOpen()) return;
    tiff_.Close();
    cache_->Drop(this);
    ResetGeometry();
}

size_t CRasterReader::BlockBytes(uint32_t block) const {
    const uint32_t first = block * rowsPerBlock_;
    return size_t(std::min(rowsPerBlock_, height_ - first)) * rowBytes_;
}

bool CRasterReader::Decode(uint32_t block, uint8_t* out) {
    TIFF* tif = tiff_.Get();
    const uint32_t first = block * rowsPerBlock_;
    const uint32_t rows = std::min(rowsPerBlock_, height_ - first);
    ++decodes_;
    const int errorsBefore = tiff_.ErrorCount();
    switch (layout_) {
        case Layout::Strips: {
            const tmsize_t want = tmsize_t(size_t(rows) * rowBytes_);
            const tstrip_t strip = TIFFComputeStrip(tif, first, 0);
            if (TIFFReadEncodedStrip(tif, strip, out, want) != want) return false;
            break;
        }
        case Layout::Scanlines:
            if (TIFFReadScanline(tif, out, first, 0) < 0) return false;
            break;
        case Layout::Tiles: {
            tileBuffer_.resize(tileBytes_);
            const size_t tileRow = size_t(tileWidth_) * samples_;
            for (uint32_t x = 0; x < width_; x += tileWidth_) {
                const ttile_t tile = TIFFComputeTile(tif, x, first, 0, 0);
                if (TIFFReadEncodedTile(tif, tile, tileBuffer_.data(), tmsize_t(tileBytes_)) !=
                    tmsize_t(tileBytes_))
                    return false;
                // The last tile across carries fill beyond the image width.
                const size_t offset = size_t(x) * samples_;
                const size_t n = std::min(tileRow, rowBytes_ - offset);
                for (uint32_t j = 0; j < rows; ++j)
                    std::memcpy(out + j * rowBytes_ + offset, tileBuffer_.data() + j * tileRow, n);
            }
            break;
        }
    }
    // Some codecs report a damaged stream as an error yet return a full count.
    return tiff_.ErrorCount() == errorsBefore;
}

void CRasterReader::RestartDecoder() {
    // Some codecs (LZW) keep a corrupted state after a damaged block and then
    // fail on intact ones too; a fresh handle makes every block's outcome
    // independent of the order of fetches. When the file can no longer be
    // opened the old handle stays.
    TiffHandle fresh;
    if (!fresh.Open(path_, "rm")) return;
    // The old handle goes first: closing it may still report to its own sink.
    tiff_.Close();
    tiff_ = std::move(fresh);
}

BlockCache::Slot* CRasterReader::Slot(uint32_t block) {
    std::unique_ptr<SlotPage>& page = pages_[block / kSlotsPerPage];
    if (!page) page = std::make_unique<SlotPage>();
    return &(*page)[block % kSlotsPerPage];
}

const uint8_t* CRasterReader::FetchBlock(uint32_t block, size_t offset) {
    if (!IsOpen() || failed_.count(block)) return nullptr;
    BlockCache::Slot* slot = Slot(block);
    BlockBuffer bytes = cache_->Reserve(BlockBytes(block));
    if (!Decode(block, bytes.Data())) {
        failed_.insert(block);
        RestartDecoder();
        return nullptr;
    }
    const uint8_t* data = cache_->Insert(this, std::move(bytes), slot);
    lastBlock_ = block;
    lastSlot_ = slot;
    return data + offset;
}

uint32_t CRasterReader::ReadRow(uint32_t row, uint8_t* destination) {
    const uint8_t* data = RowData(row);
    if (!data) return 0;
    std::memcpy(destination, data, rowBytes_);
    return uint32_t(rowBytes_);
}

}  // namespace quilvane
