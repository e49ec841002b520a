#include "raster/craster_reader.h"

#include <algorithm>
#include <cstring>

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
    blocks_ = 0;
    blockBytes_ = lastBlockBytes_ = 0;
    tileWidth_ = 0;
    tileBytes_ = 0;
    tileBuffer_.clear();
    tileBuffer_.shrink_to_fit();
    failed_.clear();
}

bool CRasterReader::Open(const std::string& path, uint16_t requiredSamples) {
    if (IsOpen()) {
        openStatus_ = Status::InvalidState("the reader is already open");
        return false;
    }
    // The host's check of an image opens it the same way.
    openStatus_ = tiff_.Open(path, kSourceReadMode);
    if (!openStatus_.ok()) return false;
    Result<SourceImageLayout> layout = CheckSourceImage(tiff_.Get(), requiredSamples);
    if (!layout.ok()) {
        openStatus_ = layout.status();
        tiff_.Close();
        ResetGeometry();
        return false;
    }
    Adopt(*layout);
    path_ = path;
    return true;
}

void CRasterReader::Adopt(const SourceImageLayout& layout) {
    if (layout.tiled) {
        layout_ = Layout::Tiles;
        tileWidth_ = layout.tileWidth;
        tileBytes_ = layout.tileBytes;
        rowsPerBlock_ = layout.tileLength;
    } else if (uint64_t(layout.rowsPerStrip) * layout.rowBytes <= kMaxBlockBytes) {
        layout_ = Layout::Strips;
        rowsPerBlock_ = layout.rowsPerStrip;
    } else {
        // A huge strip is read row by row; libtiff then decodes forward
        // through the strip and restarts it to step back.
        layout_ = Layout::Scanlines;
        rowsPerBlock_ = 1;
    }
    width_ = layout.width;
    height_ = layout.height;
    samples_ = layout.samples;
    rowBytes_ = layout.rowBytes;
    blocks_ = uint32_t((uint64_t(height_) + rowsPerBlock_ - 1) / rowsPerBlock_);
    blockBytes_ = size_t(rowsPerBlock_) * rowBytes_;
    lastBlockBytes_ = size_t(height_ - (blocks_ - 1) * rowsPerBlock_) * rowBytes_;
    owner_.SetBlockCount(blocks_);
}

void CRasterReader::Close() {
    if (!IsOpen()) return;
    tiff_.Close();
    cache_->Drop(owner_);
    ResetGeometry();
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
    TiffFile fresh;
    if (!fresh.Open(path_, kSourceReadMode).ok()) return;
    // The old handle goes first: closing it may still report to its own sink.
    tiff_.Close();
    tiff_ = std::move(fresh);
}

BlockCache::Slot* CRasterReader::Load(uint32_t block) {
    if (!IsOpen() || failed_.count(block)) return nullptr;
    BlockBuffer bytes = cache_->Reserve(BlockBytes(block));
    if (!Decode(block, bytes.Data())) {
        failed_.insert(block);
        RestartDecoder();
        return nullptr;
    }
    return cache_->Insert(owner_, block, std::move(bytes));
}

const uint8_t* CRasterReader::FetchBlock(uint32_t block, size_t offset) {
    BlockCache::Slot* slot = Load(block);
    return slot ? slot->data + offset : nullptr;
}

const uint8_t* CRasterReader::PinMissing(uint32_t block, uint32_t row) {
    // The pinned blocks are this reader's, none larger than blockBytes_.
    const size_t pinned = cache_->PinnedBlocks();
    noRoom_ = IsOpen() && !failed_.count(block) && pinned > 0 &&
              pinned * blockBytes_ + BlockBytes(block) > cache_->Budget();
    if (noRoom_) return nullptr;
    BlockCache::Slot* slot = Load(block);
    if (!slot) return nullptr;
    cache_->Pin(*slot);
    return slot->data + OffsetIn(block, row);
}

uint32_t CRasterReader::ReadRow(uint32_t row, uint8_t* destination) {
    const uint8_t* data = RowData(row);
    if (!data) return 0;
    std::memcpy(destination, data, rowBytes_);
    return uint32_t(rowBytes_);
}

}  // namespace quilvane
