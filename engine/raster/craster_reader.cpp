#include "raster/craster_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/positional_file_reader.h"

namespace quilvane {

namespace {

// What libtiff keeps for an open handle beyond its compressed-bytes buffer:
// the handle and directory, and for a compressed image its codec's state
// (LZW's code table is the largest, about 80 KB).
constexpr size_t kHandleBytes = size_t(8) << 10;
constexpr size_t kCodecBytes = size_t(128) << 10;

// Where the strips of an image that can be read in one piece start, or
// kNotWhole. Such an image is uncompressed, in strips of at most
// kMaxBlockBytes, with bytes in their natural bit order, each strip as many
// bytes as its rows (libtiff reads exactly those at the strip's offset), one
// after another in the file, kWholeReadBytes at most in all. An offset
// libtiff cannot read leaves the image to libtiff.
uint64_t WholeReadStart(TIFF* tif, const SourceImageLayout& layout, bool compressed) {
    constexpr uint64_t kNot = CRasterReader::kNotWhole;
    if (compressed || layout.tiled || layout.rowsPerStrip == 0) return kNot;
    const uint64_t rowsPerStrip = layout.rowsPerStrip;
    const uint64_t stripBytes = rowsPerStrip * layout.rowBytes;
    const uint64_t total = uint64_t(layout.height) * layout.rowBytes;
    if (stripBytes > CRasterReader::kMaxBlockBytes || total > CRasterReader::kWholeReadBytes) return kNot;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    if (fillOrder != FILLORDER_MSB2LSB) return kNot;
    const uint64_t strips = (uint64_t(layout.height) + rowsPerStrip - 1) / rowsPerStrip;
    if (strips == 0 || TIFFNumberOfStrips(tif) != strips) return kNot;
    uint64_t first = kNot;
    for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t rows = uint32_t(std::min<uint64_t>(rowsPerStrip, layout.height - s * rowsPerStrip));
        if (uint64_t(TIFFVStripSize64(tif, rows)) != uint64_t(rows) * layout.rowBytes) return kNot;
        int failed = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, s, &failed);
        if (failed) return kNot;
        if (s == 0) {
            if (offset > UINT64_MAX - total - 1) return kNot;
            first = offset;
        } else if (offset != first + s * stripBytes) {
            return kNot;
        }
    }
    return first;
}

// Whether the strips of an image are bytes that libtiff reads as they lie:
// uncompressed, in natural bit order, each row width x samples bytes. Where
// each strip lies is asked only when a piece of it is read.
bool ReadableInPlace(TIFF* tif, const SourceImageLayout& layout, bool compressed) {
    if (compressed || layout.tiled || layout.rowsPerStrip == 0) return false;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    if (fillOrder != FILLORDER_MSB2LSB) return false;
    const uint32_t rows = std::min(layout.rowsPerStrip, layout.height);
    return uint64_t(TIFFVStripSize64(tif, rows)) == uint64_t(rows) * layout.rowBytes;
}

// The narrowest piece of a split strip: narrower ones would cost more in
// reads and bookkeeping than they save in memory.
constexpr size_t kMinPieceBytes = 1024;
constexpr uint32_t kMinPieceColumns = 256;
// Rows of a piece read in place (whole strips of them).
constexpr uint32_t kPieceRows = 16;

}  // namespace

CRasterReader::CRasterReader() : ownCache_(std::make_unique<BlockCache>()), cache_(ownCache_.get()) {}

CRasterReader::CRasterReader(BlockCache* cache, HandlePool* pool) : cache_(cache), pool_(pool) {
    if (!cache_) {
        ownCache_ = std::make_unique<BlockCache>();
        cache_ = ownCache_.get();
    }
}

CRasterReader::~CRasterReader() { Close(); }

void CRasterReader::ResetGeometry() {
    path_.clear();
    path_.shrink_to_fit();
    width_ = height_ = 0;
    samples_ = 0;
    rowBytes_ = 0;
    rowsPerBlock_ = 0;
    naturalRows_ = 0;
    blocks_ = 0;
    blockBytes_ = lastBlockBytes_ = 0;
    tileWidth_ = 0;
    tileBytes_ = 0;
    rowsPerStrip_ = 0;
    inPlace_ = false;
    blocksDown_ = 0;
    across_ = 1;
    pieceWidth_ = 0;
    pieceStride_ = lastPieceStride_ = 0;
    sweep_ = SourceSweep();
    rowCopy_.clear();
    rowCopy_.shrink_to_fit();
    compressed_ = false;
    largestRawBlock_ = 0;
    hasIdentity_ = false;
    failed_.clear();
    lostStrips_.clear();
    wholeAt_ = kNotWhole;
}

bool CRasterReader::Open(const std::string& path, uint16_t requiredSamples) {
    if (state_ != State::Closed) {
        openStatus_ = Status::InvalidState("the reader is already open");
        return false;
    }
    return Take(Examine(path, requiredSamples, !pool_ || !pool_->Full()));
}

CRasterReader::Examined CRasterReader::Examine(const std::string& path, uint16_t requiredSamples,
                                               bool keepOpen) {
    Examined e;
    e.path = path;
    // The host's check of an image opens it the same way.
    e.status = OpenSourceImage(e.tiff, path);
    if (!e.status.ok()) return e;
    Result<SourceImageLayout> layout = CheckSourceImage(e.tiff.Get(), requiredSamples);
    if (!layout.ok()) {
        e.status = layout.status();
        e.tiff.Close();
        return e;
    }
    e.layout = *layout;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(e.tiff.Get(), TIFFTAG_COMPRESSION, &compression);
    e.compressed = compression != COMPRESSION_NONE;
    e.hasIdentity = e.tiff.Identity(&e.identity);
    // Read again in one piece only where a changed file can be told, and
    // only from a handle that closes now: asking for the offsets takes
    // libtiff's one report of an unreadable offset table, which a handle
    // kept open must still give when its strips are decoded.
    if (e.hasIdentity && !keepOpen) e.wholeAt = WholeReadStart(e.tiff.Get(), e.layout, e.compressed);
    e.inPlace = ReadableInPlace(e.tiff.Get(), e.layout, e.compressed);
    // The source may wait long before its rows are needed.
    e.tiff.ReleaseReadBuffer();
    if (!keepOpen) e.tiff.Close();
    return e;
}

bool CRasterReader::Take(Examined&& examined) {
    if (state_ != State::Closed) {
        openStatus_ = Status::InvalidState("the reader is already open");
        return false;
    }
    openStatus_ = std::move(examined.status);
    if (!openStatus_.ok()) {
        ResetGeometry();
        return false;
    }
    tiff_ = std::move(examined.tiff);
    Adopt(examined.layout);
    compressed_ = examined.compressed;
    hasIdentity_ = examined.hasIdentity;
    identity_ = examined.identity;
    wholeAt_ = examined.wholeAt;
    inPlace_ = examined.inPlace;
    path_ = std::move(examined.path);
    state_ = State::Open;
    // The first sources opened keep their handles while the pool has room;
    // a later one must not push them out before any of them was read.
    if (pool_ && tiff_.IsOpen()) {
        if (pool_->Full())
            tiff_.Close();
        else
            pool_->Admit(poolEntry_, tiff_, HandleBytes());
    }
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
    rowsPerStrip_ = layout.tiled ? 0 : layout.rowsPerStrip;
    naturalRows_ = rowsPerBlock_;
    SetPieces(1, width_, naturalRows_);
}

void CRasterReader::SetPieces(uint32_t across, uint32_t pieceWidth, uint32_t rows) {
    rowsPerBlock_ = rows;
    blocksDown_ = uint32_t((uint64_t(height_) + rowsPerBlock_ - 1) / rowsPerBlock_);
    blockBytes_ = size_t(rowsPerBlock_) * rowBytes_;
    lastBlockBytes_ = size_t(height_ - (blocksDown_ - 1) * rowsPerBlock_) * rowBytes_;
    across_ = across;
    pieceWidth_ = pieceWidth;
    pieceShift_ = 0;
    if (pieceWidth > 1 && (pieceWidth & (pieceWidth - 1)) == 0)
        while ((1u << pieceShift_) < pieceWidth) ++pieceShift_;
    if (across == 1) {
        pieceStride_ = lastPieceStride_ = rowBytes_;
    } else if (layout_ == Layout::Tiles) {
        // A tile as libtiff decodes it, fill beyond the image included.
        pieceStride_ = lastPieceStride_ = size_t(tileWidth_) * samples_;
    } else {
        pieceStride_ = size_t(pieceWidth) * samples_;
        lastPieceStride_ = size_t(width_ - (across - 1) * pieceWidth) * samples_;
    }
    blocks_ = blocksDown_ * across_;
    owner_.SetBlockCount(blocks_);
}

void CRasterReader::Adopt(const SourceSweep& sweep) {
    sweep_ = sweep;
    if (!IsOpen()) return;
    uint32_t across = 1, pieceWidth = width_, blockRows = naturalRows_;
    double expected = 0.0;
    if (sweep.Known()) {
        // Whole rows in use at once: those one output row crosses, and the
        // rest of their blocks.
        const double rows = sweep.RowsAtOnce(width_, height_) + naturalRows_;
        const double whole = rows * double(rowBytes_);
        const double share = double(cache_->Ceiling() / kShareOfCeiling);
        expected = whole;
        if (whole > share) {
            if (layout_ == Layout::Tiles) {
                pieceWidth = tileWidth_;
            } else {
                // Read in place: as wide as the share allows, a power of two
                // (a shift finds the piece of a column), no narrower than
                // kMinPieceBytes, each row of a piece being one read. Cut from
                // a strip decoded whole: narrow, so that the pieces the rows
                // cross take little of the cache and leave it to the pieces
                // still ahead, which spare the strip's decoding again.
                pieceWidth = kMinPieceColumns;
                if (inPlace_) {
                    const double widest = share / (rows * samples_);
                    while (pieceWidth < width_ && 2.0 * pieceWidth <= widest) pieceWidth *= 2;
                    while (size_t(pieceWidth) * samples_ < kMinPieceBytes) pieceWidth *= 2;
                }
            }
            across = (width_ + pieceWidth - 1) / pieceWidth;
            if (uint64_t(across) * blocksDown_ > UINT32_MAX) across = 1;
            if (across > 1) {
                // Pieces read in place take several strips' rows: a turned
                // source then finds a run of its rows in one block.
                if (layout_ == Layout::Strips && inPlace_)
                    blockRows = (kPieceRows + naturalRows_ - 1) / naturalRows_ * naturalRows_;
                expected = (rows + blockRows) * (pieceWidth + sweep.ColumnsPerRow(width_)) * samples_;
                // A strip decoded whole keeps the pieces still ahead of the
                // rows, half of it on average.
                if (layout_ != Layout::Tiles && !inPlace_) expected += whole / 2;
            } else {
                pieceWidth = width_;
            }
        }
    }
    if (across != across_ || pieceWidth != pieceWidth_ || blockRows != rowsPerBlock_) {
        // Numbered anew: what is held goes, failures are found again.
        cache_->Drop(owner_);
        failed_.clear();
        SetPieces(across, pieceWidth, blockRows);
    }
    cache_->Expect(owner_, size_t(std::min(expected, double(SIZE_MAX / 2))));
}

BlockUses CRasterReader::UsesOf(uint32_t block) const {
    if (!sweep_.Known()) return BlockUses{};
    const BlockView where = Bounds(block / across_, block % across_);
    return sweep_.Uses(where.first, where.end, where.top, where.bottom);
}

void CRasterReader::Close() {
    if (state_ == State::Closed) return;
    if (pool_) pool_->Leave(poolEntry_);
    tiff_.Close();
    cache_->Drop(owner_);
    ResetGeometry();
    state_ = State::Closed;
}

void CRasterReader::Lose(const Status& why) {
    if (pool_) pool_->Leave(poolEntry_);
    tiff_.Close();
    state_ = State::Lost;
    openStatus_ = why;
    // No rows and no sizes from now on; the blocks stay where pinned
    // pointers may still point, until Close drops them.
    width_ = height_ = 0;
    samples_ = 0;
    rowBytes_ = 0;
}

size_t CRasterReader::HandleBytes() const {
    return kHandleBytes + (compressed_ ? kCodecBytes + size_t(largestRawBlock_) : 0);
}

template <class File>
Status CRasterReader::SameFile(File& file) const {
    FileIdentity now;
    if (!hasIdentity_ || (file.Identity(&now) && now == identity_)) return Status::Ok();
    return Status::InvalidData("the file changed after it was opened");
}

Status CRasterReader::OpenAgain(TiffFile& fresh) const {
    const Status opened = OpenSourceImage(fresh, path_);
    if (!opened.ok()) return opened;
    const Status same = SameFile(fresh);
    if (!same.ok()) fresh.Close();
    return same;
}

bool CRasterReader::HoldHandle() {
    if (tiff_.IsOpen()) {
        if (pool_) pool_->Use(poolEntry_, HandleBytes());
        return true;
    }
    if (pool_) pool_->MakeRoomForOne();
    const Status opened = OpenAgain(tiff_);
    if (!opened.ok()) {
        Lose(opened);
        return false;
    }
    if (pool_) pool_->Admit(poolEntry_, tiff_, HandleBytes());
    return true;
}

bool CRasterReader::DecodeRows(uint32_t blockRow, uint8_t* out) {
    TIFF* tif = tiff_.Get();
    const uint32_t first = blockRow * rowsPerBlock_;
    const uint32_t rows = RowsIn(blockRow);
    ++decodes_;
    const int errorsBefore = tiff_.ErrorCount();
    uint64_t raw = 0;
    switch (layout_) {
        case Layout::Strips:
            // One strip, or the strips of a piece read in place.
            for (uint32_t row = first; row < first + rows; row += rowsPerStrip_) {
                const uint32_t n = std::min(rowsPerStrip_, first + rows - row);
                const tmsize_t want = tmsize_t(size_t(n) * rowBytes_);
                const tstrip_t strip = TIFFComputeStrip(tif, row, 0);
                if (compressed_) raw = std::max(raw, uint64_t(TIFFGetStrileByteCount(tif, strip)));
                if (TIFFReadEncodedStrip(tif, strip, out + size_t(row - first) * rowBytes_, want) != want)
                    return false;
            }
            break;
        case Layout::Scanlines:
            if (compressed_) raw = TIFFGetStrileByteCount(tif, TIFFComputeStrip(tif, first, 0));
            for (uint32_t j = 0; j < rows; ++j)
                if (TIFFReadScanline(tif, out + size_t(j) * rowBytes_, first + j, 0) < 0) return false;
            break;
        case Layout::Tiles: {
            // Made per row of tiles: a buffer kept by every tiled reader
            // would cost each source a tile while it is not being read.
            std::unique_ptr<uint8_t[]> tile(new uint8_t[tileBytes_]);
            const size_t tileRow = size_t(tileWidth_) * samples_;
            for (uint32_t x = 0; x < width_; x += tileWidth_) {
                const ttile_t t = TIFFComputeTile(tif, x, first, 0, 0);
                if (compressed_) raw = std::max(raw, TIFFGetStrileByteCount(tif, t));
                if (TIFFReadEncodedTile(tif, t, tile.get(), tmsize_t(tileBytes_)) != tmsize_t(tileBytes_))
                    return false;
                // The last tile across carries fill beyond the image width.
                const size_t offset = size_t(x) * samples_;
                const size_t n = std::min(tileRow, rowBytes_ - offset);
                for (uint32_t j = 0; j < rows; ++j)
                    std::memcpy(out + j * rowBytes_ + offset, tile.get() + j * tileRow, n);
            }
            break;
        }
    }
    largestRawBlock_ = std::max(largestRawBlock_, raw);
    // Some codecs report a damaged stream as an error yet return a full count.
    return tiff_.ErrorCount() == errorsBefore;
}

bool CRasterReader::DecodeTile(uint32_t blockRow, uint32_t piece, uint8_t* out) {
    TIFF* tif = tiff_.Get();
    ++decodes_;
    const int errorsBefore = tiff_.ErrorCount();
    const ttile_t t = TIFFComputeTile(tif, piece * tileWidth_, blockRow * rowsPerBlock_, 0, 0);
    if (compressed_) largestRawBlock_ = std::max(largestRawBlock_, uint64_t(TIFFGetStrileByteCount(tif, t)));
    if (TIFFReadEncodedTile(tif, t, out, tmsize_t(tileBytes_)) != tmsize_t(tileBytes_)) return false;
    return tiff_.ErrorCount() == errorsBefore;
}

bool CRasterReader::DecodeStrip(uint32_t strip, uint8_t* out) {
    TIFF* tif = tiff_.Get();
    ++decodes_;
    const int errorsBefore = tiff_.ErrorCount();
    const uint32_t rows = std::min(rowsPerStrip_, height_ - strip * rowsPerStrip_);
    const tmsize_t want = tmsize_t(size_t(rows) * rowBytes_);
    if (TIFFReadEncodedStrip(tif, strip, out, want) != want) return false;
    return tiff_.ErrorCount() == errorsBefore;
}

bool CRasterReader::ReadInPlace(uint32_t blockRow, uint32_t piece, uint8_t* out) {
    // libtiff reads an uncompressed strip whole or fails it: only strips
    // that their byte counts and the file hold whole are read here, so a
    // piece reads exactly where libtiff's reads of its strips would succeed.
    FileIdentity file;
    if (!tiff_.Identity(&file)) return false;
    TIFF* tif = tiff_.Get();
    const uint32_t first = blockRow * rowsPerBlock_;
    const uint32_t rows = RowsIn(blockRow);
    const size_t stride = Stride(piece);
    const uint64_t column = uint64_t(piece) * pieceWidth_ * samples_;
    uint32_t strip = UINT32_MAX;
    uint64_t stripAt = 0;
    for (uint32_t j = 0; j < rows; ++j) {
        const uint32_t row = first + j;
        if (row / rowsPerStrip_ != strip) {
            strip = row / rowsPerStrip_;
            int failed = 0;
            stripAt = TIFFGetStrileOffsetWithErr(tif, strip, &failed);
            if (failed) return false;
            const uint64_t count = TIFFGetStrileByteCountWithErr(tif, strip, &failed);
            if (failed) return false;
            const uint64_t stripRows = std::min(rowsPerStrip_, height_ - strip * rowsPerStrip_);
            const uint64_t need = stripRows * rowBytes_;
            if (count < need || stripAt > file.size || file.size - stripAt < need) return false;
        }
        const uint64_t at = stripAt + uint64_t(row - strip * rowsPerStrip_) * rowBytes_ + column;
        // A read error too leaves the strips to libtiff, which fails only
        // the strip that holds it.
        if (tiff_.ReadAt(out + size_t(j) * stride, stride, at) != int64_t(stride)) return false;
    }
    ++decodes_;
    return true;
}

CRasterReader::BlockView CRasterReader::Narrowed(BlockView view, uint32_t row) const {
    const uint32_t strip = row / rowsPerStrip_;
    auto next = lostStrips_.lower_bound(view.top / rowsPerStrip_);
    if (next == lostStrips_.end() || *next * uint64_t(rowsPerStrip_) >= view.bottom) return view;
    if (lostStrips_.count(strip)) {
        // The rows of a lost strip: no pixels.
        view.data = nullptr;
        view.top = std::max(view.top, strip * rowsPerStrip_);
        view.bottom = std::min(view.bottom, (strip + 1) * rowsPerStrip_);
        return view;
    }
    // The intact strips around the row, up to the nearest lost ones.
    uint32_t top = view.top, bottom = view.bottom;
    auto after = lostStrips_.upper_bound(strip);
    if (after != lostStrips_.end())
        bottom = uint32_t(std::min<uint64_t>(bottom, *after * uint64_t(rowsPerStrip_)));
    if (after != lostStrips_.begin()) {
        const uint32_t before = *std::prev(after);
        if (before < strip) top = std::max(top, (before + 1) * rowsPerStrip_);
    }
    if (view.data) view.data += size_t(top - view.top) * view.stride;
    view.top = top;
    view.bottom = bottom;
    return view;
}

void CRasterReader::RestartDecoder() {
    // Some codecs (LZW) keep a corrupted state after a damaged block and then
    // fail on intact ones too; a fresh handle makes every block's outcome
    // independent of the order of fetches. When the file can no longer be
    // opened (or is another file now) the old handle stays.
    TiffFile fresh;
    if (!OpenAgain(fresh).ok()) return;
    // The old handle goes first: closing it may still report to its own sink.
    tiff_.Close();
    tiff_ = std::move(fresh);
}

BlockCache::Slot* CRasterReader::Load(uint32_t block) {
    if (!IsOpen() || failed_.count(block)) return nullptr;
    if (across_ == 1 && wholeAt_ != kNotWhole && !tiff_.IsOpen()) return LoadWhole(block);
    if (!HoldHandle()) return nullptr;
    if (across_ > 1 && layout_ != Layout::Tiles) return LoadPiece(block);
    BlockBuffer bytes = cache_->Reserve(BlockBytes(block));
    const bool decoded = across_ == 1 ? DecodeRows(block, bytes.Data())
                                      : DecodeTile(block / across_, block % across_, bytes.Data());
    if (!decoded) {
        failed_.insert(block);
        RestartDecoder();
    }
    // A handle opened again kept its directory's chunk for this decode.
    tiff_.ReleaseReadBuffer();
    if (!decoded) return nullptr;
    return cache_->Insert(owner_, block, std::move(bytes), UsesOf(block));
}

BlockCache::Slot* CRasterReader::LoadPiece(uint32_t block) {
    const uint32_t blockRow = block / across_, piece = block % across_;
    if (inPlace_) {
        BlockBuffer bytes = cache_->Reserve(BlockBytes(block));
        if (ReadInPlace(blockRow, piece, bytes.Data())) {
            tiff_.ReleaseReadBuffer();
            return cache_->Insert(owner_, block, std::move(bytes), UsesOf(block));
        }
    }
    // The strips decoded whole by libtiff, the pieces cut from them. A strip
    // of several in a piece that fails is lost on its own (lostStrips_), as
    // it would be read strip by strip.
    const uint32_t rows = RowsIn(blockRow);
    const size_t bytes = size_t(rows) * rowBytes_;
    // Zeroed where a lost strip may leave rows unwritten.
    std::unique_ptr<uint8_t[]> whole(rowsPerBlock_ == naturalRows_ ? new uint8_t[bytes]
                                                                   : new uint8_t[bytes]());
    bool decoded = false;
    if (rowsPerBlock_ == naturalRows_) {
        decoded = DecodeRows(blockRow, whole.get());
        if (!decoded) RestartDecoder();
    } else {
        const uint32_t first = blockRow * rowsPerBlock_;
        for (uint32_t row = first; row < first + rows; row += rowsPerStrip_) {
            if (lostStrips_.count(row / rowsPerStrip_)) continue;
            if (DecodeStrip(row / rowsPerStrip_, whole.get() + size_t(row - first) * rowBytes_)) {
                decoded = true;
            } else {
                lostStrips_.insert(row / rowsPerStrip_);
                RestartDecoder();
            }
        }
    }
    tiff_.ReleaseReadBuffer();
    if (!decoded) {
        // As libtiff sees it, every row of the piece is lost.
        for (uint32_t p = 0; p < across_; ++p) failed_.insert(BlockAt(blockRow, p));
        return nullptr;
    }
    auto cut = [&](uint32_t p, BlockBuffer&& buffer) {
        const size_t stride = Stride(p);
        const uint8_t* from = whole.get() + size_t(p) * pieceWidth_ * samples_;
        for (uint32_t j = 0; j < rows; ++j)
            std::memcpy(buffer.Data() + j * stride, from + j * rowBytes_, stride);
        return cache_->Insert(owner_, BlockAt(blockRow, p), std::move(buffer), UsesOf(BlockAt(blockRow, p)));
    };
    // The other pieces first, where the cache ranks them above what they
    // would push out: making room for the one asked for may drop them
    // again, never the reverse.
    for (uint32_t p = 0; p < across_; ++p) {
        const uint32_t b = BlockAt(blockRow, p);
        if (p == piece || owner_.Holds(b)) continue;
        if (!cache_->Admit(BlockBytes(b), UsesOf(b))) continue;
        cut(p, cache_->Reserve(BlockBytes(b)));
    }
    return cut(piece, cache_->Reserve(BlockBytes(block)));
}

BlockCache::Slot* CRasterReader::LoadWhole(uint32_t block) {
    // Gone, unreadable or another file: lost, as when libtiff opens it again.
    PositionalFileReader file;
    const Status opened = file.Open(path_);
    if (!opened.ok()) {
        Lose(opened);
        return nullptr;
    }
    // wholeAt_ is set only where the identity is known.
    const Status same = SameFile(file);
    if (!same.ok()) {
        Lose(same);
        return nullptr;
    }
    const uint64_t total = uint64_t(height_) * rowBytes_;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(total)]);
    const int64_t got = file.ReadFullyAt(bytes.get(), size_t(total), wholeAt_);
    // Less than the file holds is a read error: only the strip asked for
    // fails, as libtiff's read of it would.
    const uint64_t held = identity_.size > wholeAt_ ? std::min(total, identity_.size - wholeAt_) : 0;
    auto fail = [&](uint32_t b) {
        ++decodes_;
        failed_.insert(b);
        return nullptr;
    };
    if (got < 0 || uint64_t(got) < held) return fail(block);
    // A strip the file does not hold whole fails, as libtiff's read of it would.
    auto whole = [&](uint32_t b) { return uint64_t(b) * blockBytes_ + BlockBytes(b) <= uint64_t(got); };
    auto place = [&](uint32_t b, BlockBuffer&& buffer) {
        ++decodes_;
        std::memcpy(buffer.Data(), bytes.get() + size_t(b) * blockBytes_, BlockBytes(b));
        return cache_->Insert(owner_, b, std::move(buffer), UsesOf(b));
    };
    // The other strips first: making room for the one asked for may drop
    // them again, never the reverse.
    for (uint32_t b = 0; b < blocks_; ++b) {
        if (b == block || owner_.Holds(b) || failed_.count(b)) continue;
        if (!whole(b)) {
            fail(b);
            continue;
        }
        BlockBuffer extra = cache_->ReserveWithinBudget(BlockBytes(b));
        if (!extra.Data()) break;
        place(b, std::move(extra));
    }
    if (!whole(block)) return fail(block);
    return place(block, cache_->Reserve(BlockBytes(block)));
}

const uint8_t* CRasterReader::FetchBlock(uint32_t block, size_t offset) {
    BlockCache::Slot* slot = Load(block);
    return slot ? slot->data + offset : nullptr;
}

CRasterReader::BlockView CRasterReader::FetchView(uint32_t block, uint32_t row, BlockView view) {
    if (BlockCache::Slot* slot = Load(block)) view.data = slot->data;
    return lostStrips_.empty() ? view : Narrowed(view, row);
}

CRasterReader::BlockView CRasterReader::PinMissingView(uint32_t block, uint32_t row, BlockView view) {
    // The pinned blocks are this reader's, none larger than its first.
    const size_t pinned = cache_->PinnedBlocks();
    noRoom_ = IsOpen() && !failed_.count(block) && pinned > 0 &&
              pinned * BlockBytes(0) + BlockBytes(block) > cache_->Budget();
    if (noRoom_) return view;
    BlockCache::Slot* slot = Load(block);
    if (!slot) return view;
    cache_->Pin(*slot, BlockBytes(block));
    view.data = slot->data;
    return lostStrips_.empty() ? view : Narrowed(view, row);
}

const uint8_t* CRasterReader::CopiedRow(uint32_t row) {
    rowCopy_.resize(rowBytes_);
    for (uint32_t column = 0; column < width_;) {
        const BlockView view = View(row, column);
        if (!view.data) return nullptr;
        std::memcpy(rowCopy_.data() + size_t(column) * samples_, view.Pixel(row, column, samples_),
                    size_t(view.end - column) * samples_);
        column = view.end;
    }
    return rowCopy_.data();
}

const uint8_t* CRasterReader::PinMissing(uint32_t block, uint32_t row) {
    // The pinned blocks are this reader's, none larger than blockBytes_.
    const size_t pinned = cache_->PinnedBlocks();
    noRoom_ = IsOpen() && !failed_.count(block) && pinned > 0 &&
              pinned * blockBytes_ + BlockBytes(block) > cache_->Budget();
    if (noRoom_) return nullptr;
    BlockCache::Slot* slot = Load(block);
    if (!slot) return nullptr;
    cache_->Pin(*slot, BlockBytes(block));
    return slot->data + OffsetIn(block, row);
}

uint32_t CRasterReader::ReadRow(uint32_t row, uint8_t* destination) {
    const uint8_t* data = RowData(row);
    if (!data) return 0;
    std::memcpy(destination, data, rowBytes_);
    return uint32_t(rowBytes_);
}

}  // namespace quilvane
