/*
 * Turns a run of rows of one level into the tiled files of that level and of each level above it,
 * up to a top level. Start opens, for each level, a TileWriter for the rows the level owns, a raw
 * row file for the top level when one is planned, and an OverviewReducer that feeds the next
 * level. Take pushes each input row through Feed, which tiles or records the row and lets the
 * reducer emit rows of the level above, recursively. Finish checks that every wanted row arrived
 * and closes the files. Start must run before Take, RowsWanted or Finish.
 */
#include "cog/tile_pyramid.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/interrupt.h"
#include "base/paths.h"
#include "cog/overview_reducer.h"
#include "common/tiff_file.h"
#include "common/unique_fd.h"

namespace quilvane::host {
namespace {

// One level's owned rows as a tiled TIFF: rows gather into a tile row,
// which libtiff codes tile by tile.
class TileWriter {
public:
    // Rows must come in order; buffer_ holds one tile row of full image rows and tile_ holds one
    // tile, both sized here from the block size.
    Status Open(const std::string& path, const CogSettings& s, int samples, int width, int rows) {
        path_ = path;
        width_ = width;
        rows_ = rows;
        samples_ = samples;
        block_ = s.blockSize;
        // Private to the job, and possibly past 4 GiB: always BigTIFF.
        const Status opened = file_.Open(path, "w8");
        if (!opened.ok()) return opened.Prefixed("cannot create " + Quoted(path) + ": ");
        TIFF* t = file_.Get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(rows));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(block_));
        TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(block_));
        if (!SetTiffCoding(t, s, samples))
            return Status::Unsupported("cannot create " + Quoted(path) +
                                       ": this libtiff cannot code compression " +
                                       std::to_string(s.compression));
        buffer_.assign(size_t(block_) * size_t(width) * size_t(samples), 0);
        tile_.assign(size_t(block_) * size_t(block_) * size_t(samples), 0);
        return Status::Ok();
    }

    Status Take(const uint8_t* row) {
        const size_t rowBytes = size_t(width_) * size_t(samples_);
        std::memcpy(buffer_.data() + size_t(held_) * rowBytes, row, rowBytes);
        ++held_;
        ++taken_;
        // A tile row is written when it is full or when the last owned row is in, so the shorter
        // final tile row is flushed too.
        if (held_ == block_ || taken_ == rows_) return WriteTileRow();
        return Status::Ok();
    }

    // Fails when the number of rows taken differs from the count given to Open, and then the file
    // is not closed.
    Status Finish() {
        if (taken_ != rows_)
            return Status::IoError(Quoted(path_) + ": " + std::to_string(taken_) + " of its " +
                                   std::to_string(rows_) + " rows");
        if (file_.Close() != 0)
            return Status::IoError("cannot finish " + Quoted(path_) + ": " + file_.LastError());
        return Status::Ok();
    }

private:
    Status WriteTileRow() {
        const size_t rowBytes = size_t(width_) * size_t(samples_);
        const size_t tileRowBytes = size_t(block_) * size_t(samples_);
        // Rounded up: width 1300 with block 512 gives 3 tiles, and the last one copies 276 pixels
        // per row.
        const uint32_t tilesAcross = uint32_t((width_ + block_ - 1) / block_);
        for (uint32_t tx = 0; tx < tilesAcross; ++tx) {
            const int x0 = int(tx) * block_;
            const size_t bytes = size_t(std::min(block_, width_ - x0)) * size_t(samples_);
            // Past the image's edge a tile holds zeros.
            std::fill(tile_.begin(), tile_.end(), 0);
            for (int r = 0; r < held_; ++r) {
                uint8_t* out = tile_.data() + size_t(r) * tileRowBytes;
                std::memcpy(out, buffer_.data() + size_t(r) * rowBytes + size_t(x0) * size_t(samples_),
                            bytes);
            }
            // Tiles are numbered row by row across the single contiguous plane.
            const uint32_t index = uint32_t(tileRow_) * tilesAcross + tx;
            if (TIFFWriteEncodedTile(file_.Get(), index, tile_.data(), tmsize_t(tile_.size())) < 0)
                return Status::IoError("cannot write a tile of " + Quoted(path_) + ": " + file_.LastError());
        }
        ++tileRow_;
        held_ = 0;
        return Status::Ok();
    }

    std::string path_;
    TiffFile file_;
    int width_ = 0, rows_ = 0, samples_ = 1, block_ = 512;
    int held_ = 0, taken_ = 0, tileRow_ = 0;
    std::vector<uint8_t> buffer_, tile_;
};

}  // namespace

// first is the level's first owned row, so each band gets its own file per level: level 2 starting
// at row 512 is "l2-512.tif".
std::string TileFileName(int level, int first) {
    return "l" + std::to_string(level) + "-" + std::to_string(first) + ".tif";
}

// tiles is present only when the level writes tiles and owns rows; rawRows only on the top level
// when a raw path is planned; rawAt is the next write offset in the raw file.
struct TilePyramid::Level {
    LevelRows owned, needed;
    std::optional<TileWriter> tiles;
    UniqueFd rawRows;
    std::string rawPath;
    long long rawAt = 0;
    std::unique_ptr<OverviewReducer> reducer;  // makes the next level
};

TilePyramid::TilePyramid(PyramidPlan plan) : plan_(std::move(plan)) {}
TilePyramid::~TilePyramid() = default;

Status TilePyramid::Start() {
    const int samples = plan_.samples;
    // Entries below inputLevel stay empty; only inputLevel..topLevel are ever used.
    levels_.resize(size_t(plan_.topLevel + 1));
    for (int k = plan_.inputLevel; k <= plan_.topLevel; ++k) {
        auto level = std::make_unique<Level>();
        level->owned = plan_.rows.owned[size_t(k)];
        level->needed = plan_.rows.needed[size_t(k)];
        const LevelSize size = plan_.levels[size_t(k)];
        // The input level is tiled only when tileInput is set, and a level that owns no rows gets
        // no file.
        if ((k > plan_.inputLevel || plan_.tileInput) && level->owned.Count() > 0) {
            level->tiles.emplace();
            const Status opened =
                level->tiles->Open(plan_.folder + "/" + TileFileName(k, level->owned.first), plan_.settings,
                                   samples, size.width, level->owned.Count());
            if (!opened.ok()) return opened;
        }
        // O_TRUNC empties any existing file at that path, so its rows always start at offset 0.
        if (k == plan_.topLevel && !plan_.topRowsPath.empty()) {
            level->rawPath = plan_.topRowsPath;
            level->rawRows.Reset(
                ::open(plan_.topRowsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
            if (!level->rawRows)
                return Status::IoError("cannot create " + Quoted(plan_.topRowsPath) + ": " +
                                       std::strerror(errno));
        }
        // The reducer makes every row that level k + 1 needs, not just the rows it owns, because
        // that level's own reducer reads past its owned rows.
        if (k < plan_.topLevel)
            level->reducer = std::make_unique<OverviewReducer>(
                size, plan_.levels[size_t(k + 1)], samples, plan_.settings.resampling, plan_.settings.nodata,
                plan_.rows.needed[size_t(k + 1)]);
        levels_[size_t(k)] = std::move(level);
    }
    // Input starts at the first needed row, which may lie above the owned rows.
    nextInput_ = levels_[size_t(plan_.inputLevel)]->needed.first;
    return Status::Ok();
}

Status TilePyramid::Feed(int k, int y, const uint8_t* row) {
    Level& level = *levels_[size_t(k)];
    // Rows that are needed but not owned skip the files and reach only the reducer.
    if (level.tiles && y >= level.owned.first && y < level.owned.end) {
        const Status taken = level.tiles->Take(row);
        if (!taken.ok()) return taken;
    }
    if (level.rawRows && y >= level.owned.first && y < level.owned.end) {
        const size_t bytes = size_t(plan_.levels[size_t(k)].width) * size_t(plan_.samples);
        for (size_t done = 0; done < bytes;) {
            // Each owned row is written after the previous one. A short write continues from where
            // it stopped, EINTR retries, and a zero or failed write is an error.
            const ssize_t n =
                ::pwrite(level.rawRows.Get(), row + done, bytes - done, off_t(level.rawAt + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                return Status::IoError("cannot write " + Quoted(level.rawPath) + ": " + std::strerror(errno));
            done += size_t(n);
        }
        level.rawAt += static_cast<long long>(bytes);
    }
    if (level.reducer) {
        // Emitted rows go straight up to level k + 1. The callback cannot return a status, so
        // failed_ keeps the first failure and later rows are dropped.
        level.reducer->Take(y, row, [&](int up, const uint8_t* pixels) {
            if (failed_.ok()) failed_ = Feed(k + 1, up, pixels);
        });
        if (!failed_.ok()) return failed_;
    }
    return Status::Ok();
}

int TilePyramid::RowsWanted() const { return levels_[size_t(plan_.inputLevel)]->needed.end - nextInput_; }

Status TilePyramid::Take(const uint8_t* row) {
    // Rows past the last needed one are ignored, so a caller may feed extra rows.
    if (RowsWanted() <= 0) return Status::Ok();
    // Checked for each input row, so an interrupt stops a long band quickly.
    if (InterruptSignal() != 0) return Status::Interrupted("interrupted");
    return Feed(plan_.inputLevel, nextInput_++, row);
}

Status TilePyramid::Finish() {
    // Missing input rows are reported before any file is closed.
    if (RowsWanted() > 0)
        return Status::IoError("the tiles for " + Quoted(plan_.folder) + " got " +
                               std::to_string(nextInput_) + " of their " +
                               std::to_string(levels_[size_t(plan_.inputLevel)]->needed.end) + " rows");
    for (int k = plan_.inputLevel; k <= plan_.topLevel; ++k) {
        Level& level = *levels_[size_t(k)];
        if (level.tiles) {
            // Each TileWriter::Finish also checks that its level received every owned row.
            const Status done = level.tiles->Finish();
            if (!done.ok()) return done;
        }
        if (level.rawRows && level.rawRows.Close() != 0)
            return Status::IoError("cannot finish " + Quoted(level.rawPath) + ": " + std::strerror(errno));
    }
    return Status::Ok();
}

}  // namespace quilvane::host
