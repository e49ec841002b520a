// One open source TIFF that hands out whole image rows exactly as libtiff
// decodes them, from stripped and tiled images alike.
// Threading: none; used from the engine's calling thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/source_image_check.h"
#include "common/status.h"
#include "common/tiff_file.h"
#include "raster/block_cache.h"
#include "raster/handle_pool.h"
#include "raster/source_sweep.h"

// The hits of View and PinView run for nearly every pixel of a turned
// source: inline in the caller's loop, where the view stays in registers.
#if defined(__GNUC__) || defined(__clang__)
#define QUILVANE_HIT inline __attribute__((always_inline))
#else
#define QUILVANE_HIT inline
#endif

namespace quilvane {

// Rows are decoded a block at a time: a strip of a stripped image, a row of
// tiles of a tiled image, or a single row when one strip would exceed
// kMaxBlockBytes. Decoded blocks go into a BlockCache (shared with the other
// readers of a composite, or owned by the reader), so rows fetched out of
// order, as a rotated source needs them, are not decoded again while they
// fit the cache's budget. A block whose decoding fails is neither cached nor
// handed out.
//
// A composite tells the reader how it sweeps the source (Follow): the
// blocks then carry the output rows that read them, for the cache's choice
// of what to drop. And where whole rows would keep more in use at once than
// a share of the cache (a source turned far from the output's rows, whose
// every output row crosses many source rows for a few pixels each), the
// blocks are split across: a tiled image is held tile by tile, a stripped
// one in pieces of a range of columns. Uncompressed strips give pieces of
// 16 rows, read from the file where libtiff would read them (when each
// strip lies whole in the file, in natural bit order), and only they; a
// compressed strip is decoded whole and cut into pieces of its rows, of
// which the cache keeps those it ranks above what it holds. Pixels come out
// the same either way.
//
// A reader in a HandlePool keeps its libtiff handle open only while the pool
// has room for it, and opens its image again when it must decode a block
// after the pool closed the handle. Should the file then be gone, unreadable
// or no longer the one it opened (another file, or the same one changed),
// the source is lost: from then on the reader counts as closed (no rows, no
// sizes) and OpenStatus() says why; what it read before stays as composed.
// A reader without a pool keeps its handle open until it closes.
//
// A small uncompressed image whose strips lie one after another in the file
// (kWholeReadBytes at most), and whose handle was closed right after it was
// checked, is not opened with libtiff again: its strips are read in one piece
// from where libtiff found the first, exactly the bytes libtiff reads for such strips, and all of them go
// into the cache at once as far as the budget allows. At archive scale most
// sources are such sheets, read again after the pool closed them. Only when
// the file's identity is known: without libtiff's look at the directory, a
// file changed since is known only so. (The first sources, which kept their
// handles when they opened, go on through libtiff should the pool close them.)
class CRasterReader {
public:
    // Uses a cache of its own with the default budget.
    CRasterReader();
    // Borrows `cache` and `pool` (either may be nullptr: a cache of its own,
    // no pool), which must outlive the reader.
    explicit CRasterReader(BlockCache* cache, HandlePool* pool = nullptr);
    ~CRasterReader();
    CRasterReader(const CRasterReader&) = delete;
    CRasterReader& operator=(const CRasterReader&) = delete;

    // Opens the first image of the TIFF at path. False, and the reader stays
    // closed, when it is already open, when the file does not open, or when
    // CheckSourceImage refuses the image (bits per sample other than 8,
    // separate sample planes, blocks beyond the limits, or, when
    // requiredSamples is not 0, another samples count); OpenStatus() then
    // says why.
    bool Open(const std::string& path, uint16_t requiredSamples = 0);

    // What opening and checking one image finds, made apart from any reader
    // and touching no cache or pool: many sources can be examined at once,
    // on other threads, and then taken in list order.
    struct Examined {
        std::string path;
        Status status;  // why the image was refused; ok otherwise
        TiffFile tiff;  // open when examined with keepOpen and accepted
        SourceImageLayout layout;
        bool compressed = false;
        bool hasIdentity = false;
        FileIdentity identity;
        // Where the strips start, for an image read in one piece (see
        // above); kNotWhole otherwise.
        uint64_t wholeAt = kNotWhole;
        // Uncompressed strips that libtiff reads as they lie in the file.
        bool inPlace = false;
    };
    // Opens and checks the image at path as Open does; the handle is closed
    // again unless keepOpen. Safe to call from any thread.
    static Examined Examine(const std::string& path, uint16_t requiredSamples, bool keepOpen);
    // Open, from what Examine found: the same result, status and state.
    bool Take(Examined&& examined);
    // Why the last Open refused, or why the source was lost since; ok after a
    // successful Open (and before any).
    const Status& OpenStatus() const { return openStatus_; }
    // Closes the image and drops its cached blocks; a closed reader is unchanged.
    void Close();
    // Opened, and not lost since.
    bool IsOpen() const { return state_ == State::Open; }
    // Opened, then lost when its image could not be opened again (see above).
    bool IsLost() const { return state_ == State::Lost; }
    // Whether the libtiff handle is open now (it may be closed by the pool
    // while the reader stays open).
    bool HoldsHandle() const { return tiff_.IsOpen(); }

    // How a composite reads this source from now on, and the output row it
    // composes: blocks decoded from now on carry the output rows that read
    // them, and the cache drops what no row ahead reads. A sweep unlike the
    // last one may split the blocks across or join them again (see above),
    // which lets go of the blocks held. No pins may be held.
    void Follow(const SourceSweep& sweep, int32_t row) {
        if (sweep != sweep_) Adopt(sweep);
        cache_->Advance(row);
    }
    // Whether the blocks are split across (see above): rows then come out a
    // block at a time (View, PinView), and RowData copies a row together.
    bool Split() const { return across_ > 1; }

    // Copies row `row` (RowBytes() bytes) to destination, which must have
    // room for them. Returns the bytes copied: 0 when not open, when row lies
    // outside the image, or when libtiff fails to decode it.
    uint32_t ReadRow(uint32_t row, uint8_t* destination);
    // Borrowed view of row `row` (RowBytes() bytes), or nullptr as ReadRow
    // returns 0. Valid until the next RowData/ReadRow/View/Close of any
    // reader sharing the cache, unless pinned (PinRow).
    // The hit on a held block is inline: a rotated source asks for another
    // row every few output pixels.
    const uint8_t* RowData(uint32_t row) {
        if (row >= height_) return nullptr;  // also when closed: height_ is 0 then
        if (across_ > 1) return CopiedRow(row);
        const uint32_t block = BlockOf(row);
        const size_t offset = OffsetIn(block, row);
        if (BlockCache::Slot* slot = HeldSlot(block)) return slot->data + offset;
        return FetchBlock(block, offset);
    }

    // RowData, with the row's block pinned: it stays in memory, and the
    // pointer valid, whatever else is fetched, until UnpinRows. A block that
    // is not held yet and would not fit beside the pinned ones within the
    // cache's budget is not decoded: PinRow gives nullptr and NoRoom() is
    // true; unpin, then ask again. Inline for a held block, like RowData.
    // Whole rows only: nullptr (NoRoom() false) while the blocks are split.
    const uint8_t* PinRow(uint32_t row) {
        if (row >= height_ || across_ > 1) return PinOutside();
        const uint32_t block = BlockOf(row);
        BlockCache::Slot* slot = HeldSlot(block);
        if (!slot) return PinMissing(block, row);
        cache_->Pin(*slot, BlockBytes(block));
        return slot->data + OffsetIn(block, row);
    }
    // Whether the last PinRow or PinView that gave no pixels did so for want
    // of room.
    bool NoRoom() const { return noRoom_; }

    // Pixels of one block as it is held: columns first .. end - 1 of rows
    // top .. bottom - 1, row after row `stride` bytes apart; data points at
    // column `first` of row `top`, or is nullptr when the block could not be
    // decoded (or, from PinView, found no room).
    struct BlockView {
        const uint8_t* data = nullptr;
        uint32_t first = 0;
        uint32_t end = 0;
        uint32_t top = 0;
        uint32_t bottom = 0;
        uint32_t stride = 0;  // a block is at most kMaxTileRowBytes, far below 4 GiB
        bool tile = false;    // a tile as libtiff decodes it, fill included
        // Bytes of the block: its rows, or a whole tile.
        size_t BlockBytes(size_t tileBytes) const { return tile ? tileBytes : size_t(bottom - top) * stride; }
        bool Holds(uint32_t row, uint32_t column) const {
            // Unsigned: a position left of or above the block wraps far away.
            return row - top < bottom - top && column - first < end - first;
        }
        const uint8_t* Pixel(uint32_t row, uint32_t column, uint16_t samples) const {
            return data + (row - top) * stride + size_t(column - first) * samples;
        }
    };
    // The block that holds pixel (column, row), whole rows or split.
    // REQUIRES: row and column inside the image. Valid as RowData's view.
    QUILVANE_HIT BlockView View(uint32_t row, uint32_t column) {
        const uint32_t blockRow = BlockOf(row), piece = PieceOf(column);
        const uint32_t block = BlockAt(blockRow, piece);
        BlockView view = Bounds(blockRow, piece);
        if (BlockCache::Slot* slot = HeldSlot(block)) {
            view.data = slot->data;
            return lostStrips_.empty() ? view : Narrowed(view, row);
        }
        return FetchView(block, row, view);
    }
    // View, with the block pinned as PinRow pins; no pixels and NoRoom()
    // where it would not fit beside the pinned ones.
    QUILVANE_HIT BlockView PinView(uint32_t row, uint32_t column) {
        const uint32_t blockRow = BlockOf(row), piece = PieceOf(column);
        const uint32_t block = BlockAt(blockRow, piece);
        BlockView view = Bounds(blockRow, piece);
        if (BlockCache::Slot* slot = HeldSlot(block)) {
            cache_->Pin(*slot, view.BlockBytes(tileBytes_));
            view.data = slot->data;
            return lostStrips_.empty() ? view : Narrowed(view, row);
        }
        return PinMissingView(block, row, view);
    }
    // Releases the pins of every reader sharing this reader's cache.
    void UnpinRows() { cache_->UnpinAll(); }

    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    uint16_t GetSamples() const { return samples_; }
    // Bytes of one row: width x samples; 0 when not open.
    size_t RowBytes() const { return rowBytes_; }
    // Rows per decoded block (strip, tile row, or 1; several strips in a
    // piece read in place); 0 when not open.
    uint32_t RowsPerBlock() const { return rowsPerBlock_; }
    // Blocks decoded or read from the file since construction (successful
    // or not): a strip, tile or row decoded by libtiff, or a piece of an
    // uncompressed strip read in place, each counts once.
    uint64_t DecodeCount() const { return decodes_; }

    // Largest block decoded in one piece, and largest row of tiles.
    static constexpr size_t kMaxBlockBytes = kMaxSourceBlockBytes;
    static constexpr size_t kMaxTileRowBytes = kMaxSourceTileRowBytes;
    // Largest image read in one piece without libtiff (see above).
    static constexpr size_t kWholeReadBytes = size_t(64) << 10;
    static constexpr uint64_t kNotWhole = UINT64_MAX;
    // Split where whole rows in use at once would exceed this share of the
    // cache's ceiling.
    static constexpr size_t kShareOfCeiling = 8;

private:
    enum class Layout { Strips, Scanlines, Tiles };
    enum class State : uint8_t { Closed, Open, Lost };

    void Adopt(const SourceImageLayout& layout);
    // Takes a new sweep: splits the blocks or joins them as it asks, and
    // tells the cache what this source expects to keep in use.
    void Adopt(const SourceSweep& sweep);
    // Numbers the blocks for `across` pieces of `pieceWidth` columns per
    // row of blocks (1 and the width: whole rows) of `rows` rows each.
    void SetPieces(uint32_t across, uint32_t pieceWidth, uint32_t rows);
    // Rows in block row `blockRow`.
    uint32_t RowsIn(uint32_t blockRow) const {
        return std::min(rowsPerBlock_, height_ - blockRow * rowsPerBlock_);
    }
    // Bytes from one row of a piece to the next.
    size_t Stride(uint32_t piece) const { return piece + 1 < across_ ? pieceStride_ : lastPieceStride_; }
    // Decoded size of block `block`.
    size_t BlockBytes(uint32_t block) const {
        if (across_ == 1) return block + 1 < blocks_ ? blockBytes_ : lastBlockBytes_;
        return Bounds(block / across_, block % across_).BlockBytes(tileBytes_);
    }
    // The output rows that read block `block` under the sweep followed.
    BlockUses UsesOf(uint32_t block) const;
    // Decodes block row `blockRow` at full width into out (RowsIn rows of
    // RowBytes); false when libtiff reports a failure.
    bool DecodeRows(uint32_t blockRow, uint8_t* out);
    // Decodes one tile into out (tileBytes_); false as DecodeRows.
    bool DecodeTile(uint32_t blockRow, uint32_t piece, uint8_t* out);
    // Decodes strip `strip` alone into out; false as DecodeRows.
    bool DecodeStrip(uint32_t strip, uint8_t* out);
    // Reads piece `piece` of block row `blockRow` of uncompressed strips
    // from the file into out; false where a strip is not one libtiff would
    // read whole from where it lies, or on a read error (libtiff then
    // decides, strip by strip).
    bool ReadInPlace(uint32_t blockRow, uint32_t piece, uint8_t* out);
    // `view`, held, narrowed to the rows around `row` that no lost strip
    // interrupts; no pixels when `row` is in one.
    BlockView Narrowed(BlockView view, uint32_t row) const;
    // Replaces the handle by a fresh one after a failed decode.
    void RestartDecoder();
    void ResetGeometry();
    // Opens the image again (same file) into `fresh`; the reason otherwise.
    Status OpenAgain(TiffFile& fresh) const;
    // Ok when `file` (a TiffFile or a PositionalFileReader opened on path_) is
    // still the file this reader opened, or when that one's identity was
    // not known; else why the source is lost.
    template <class File>
    Status SameFile(File& file) const;
    // Makes sure the handle is open before a decode: true when it is; false
    // when the source is lost (it then is).
    bool HoldHandle();
    // The source cannot be read any more: the reader counts as closed from
    // now on. Its cached blocks stay until Close (pinned rows stay valid).
    void Lose(const Status& why);
    // What libtiff is estimated to keep for the open handle.
    size_t HandleBytes() const;

    std::unique_ptr<BlockCache> ownCache_;
    BlockCache* cache_;
    HandlePool* pool_ = nullptr;
    HandlePool::Entry poolEntry_;
    TiffFile tiff_;
    std::string path_;  // opened again after a failed decode or a closed handle
    FileIdentity identity_;
    bool hasIdentity_ = false;
    State state_ = State::Closed;
    Status openStatus_;
    Layout layout_ = Layout::Strips;
    bool compressed_ = false;
    uint64_t largestRawBlock_ = 0;  // compressed bytes of the largest block read
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint16_t samples_ = 0;
    size_t rowBytes_ = 0;
    uint32_t rowsPerBlock_ = 0;
    uint32_t naturalRows_ = 0;  // rows of the file's own blocks (strip, tile, or 1)
    uint32_t blocks_ = 0;
    size_t blockBytes_ = 0;      // of every block but the last
    size_t lastBlockBytes_ = 0;  // the last may hold fewer rows
    uint32_t tileWidth_ = 0;
    size_t tileBytes_ = 0;
    uint32_t rowsPerStrip_ = 0;  // stripped images
    bool inPlace_ = false;       // uncompressed strips libtiff reads as they lie
    // Blocks across (1: whole rows), their columns and row strides.
    uint32_t blocksDown_ = 0;
    uint32_t across_ = 1;
    uint32_t pieceWidth_ = 0;
    uint32_t pieceShift_ = 0;  // log2 of pieceWidth_ when a power of two above 1, else 0
    size_t pieceStride_ = 0;
    size_t lastPieceStride_ = 0;
    SourceSweep sweep_;
    std::vector<uint8_t> rowCopy_;         // RowData's row while the blocks are split
    std::unordered_set<uint32_t> failed_;  // blocks libtiff could not decode
    // Strips libtiff could not decode inside pieces of several strips whose
    // other strips it could: their rows are never handed out.
    std::set<uint32_t> lostStrips_;
    uint64_t wholeAt_ = kNotWhole;  // an image read in one piece: where its strips start
    bool noRoom_ = false;
    uint64_t decodes_ = 0;

    // RowData for a block that is not held: decodes it into the cache.
    const uint8_t* FetchBlock(uint32_t block, size_t offset);
    // Decodes a block that is not held into the cache: its slot, or nullptr.
    BlockCache::Slot* Load(uint32_t block);
    // Load for an image read in one piece while its handle is closed.
    BlockCache::Slot* LoadWhole(uint32_t block);
    // Load for a piece of a split strip (or row).
    BlockCache::Slot* LoadPiece(uint32_t block);
    // View for a block that is not held.
    BlockView FetchView(uint32_t block, uint32_t row, BlockView view);
    // PinView for a block that is not held.
    BlockView PinMissingView(uint32_t block, uint32_t row, BlockView view);
    // RowData while the blocks are split: the row copied together.
    const uint8_t* CopiedRow(uint32_t row);
    // PinRow for a block that is not held, and for a row outside the image.
    const uint8_t* PinMissing(uint32_t block, uint32_t row);
    const uint8_t* PinOutside() {
        noRoom_ = false;
        return nullptr;
    }
    uint32_t BlockOf(uint32_t row) const { return rowsPerBlock_ == 1 ? row : row / rowsPerBlock_; }
    uint32_t PieceOf(uint32_t column) const {
        if (across_ == 1) return 0;
        return pieceShift_ ? column >> pieceShift_ : column / pieceWidth_;
    }
    // The number of the block in row of blocks `blockRow`, piece `piece`:
    // pieces one above the other are numbered in a row, so that a source
    // turned far reads neighbouring slots.
    uint32_t BlockAt(uint32_t blockRow, uint32_t piece) const { return blockRow * across_ + piece; }
    // Where that block lies, no pixels yet.
    BlockView Bounds(uint32_t blockRow, uint32_t piece) const {
        BlockView view;
        view.first = piece * pieceWidth_;
        view.end = std::min(width_, view.first + pieceWidth_);
        view.top = blockRow * rowsPerBlock_;
        view.bottom = view.top + RowsIn(blockRow);
        view.stride = uint32_t(Stride(piece));
        view.tile = across_ > 1 && layout_ == Layout::Tiles;
        return view;
    }
    size_t OffsetIn(uint32_t block, uint32_t row) const {
        return size_t(row - block * rowsPerBlock_) * rowBytes_;
    }
    // The slot of a block held in the cache, or nullptr.
    BlockCache::Slot* HeldSlot(uint32_t block) { return owner_.Held(block); }

    // This reader's blocks in the cache.
    BlockCache::Owner owner_;
};

}  // namespace quilvane
