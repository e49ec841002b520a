/*
 * Composes one band of a mosaic's rows, [firstRow, endRow), and delivers them to one of four
 * places chosen by the request: a COG band's tile pyramid, a JPEG 2000 band file, a raw row file
 * of its own, or their place inside a shared output file. Rows come from the engine through a
 * pipe, through scratch files a chunk of about 4 MiB at a time, or through layered composing when
 * the nodata setting needs layers. Along the way the band writes the quick-look rows whose source
 * rows it holds and reports progress as a bar or as lines. COG band layouts travel as TOP:SETTINGS
 * text.
 */
#include "bands/band_rows.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/interrupt.h"
#include "base/paths.h"
#include "base/progress_bar.h"
#include "base/temp_file.h"
#include "base/write_all.h"
#include "cog/cog_plan.h"
#include "cog/tile_pyramid.h"
#include "common/unique_fd.h"
#include "engine_link/piped_rows.h"
#include "engine_link/row_loop.h"
#include "engine_link/scratch_rows.h"
#include "jp2/jp2_bands.h"
#include "report/quick_look.h"

namespace quilvane::host {
namespace {

// Progress for a driver: rows done so far, one number a line.
class ProgressLines {
public:
    explicit ProgressLines(bool enabled) : enabled_(enabled) {}
    void Update(int done) {
        // A line is printed only once done has moved at least 16 rows past the last printed count:
        // updates at every row from 1 to 40 print 16 and 32 only.
        if (!enabled_ || done - last_ < step_) return;
        last_ = done;
        std::printf("%d\n", done);
        // Flushed at once so each count leaves the buffer immediately even when stdout is a pipe
        // or a file.
        std::fflush(stdout);
    }

private:
    bool enabled_;
    int last_ = 0;
    int step_ = 16;
};

// Copies `bytes` bytes of `from` to `to` at `at`; on failure the reason, with
// the byte of `from` where it stopped in *stopped.
std::string CopyInto(int from, int to, long long at, long long bytes, long long* stopped) {
    std::vector<char> buffer(1 << 20);
    long long done = 0;
    while (done < bytes) {
        const size_t want =
            static_cast<size_t>(std::min<long long>(bytes - done, static_cast<long long>(buffer.size())));
        // `from` is read from offset 0 with pread, so its file position is neither used nor moved;
        // each slice lands at at + done in `to`.
        ssize_t got = pread(from, buffer.data(), want, static_cast<off_t>(done));
        // An interrupted read is retried; any other failure or an early end stops the copy with
        // *stopped at the bytes already written.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            *stopped = done;
            return got == 0 ? "the band's rows ended early" : std::strerror(errno);
        }
        size_t put = 0;
        // A failed write may still have put some bytes; they count toward *stopped so the message
        // names the row where writing really stopped.
        if (!WriteAll(to, buffer.data(), size_t(got), at + done, &put)) {
            *stopped = done + static_cast<long long>(put);
            return std::strerror(errno);
        }
        done += got;
    }
    return "";
}

// The job's quick-look file, when the band has a share of it; stays empty
// when it has none.
Status OpenQuickLook(const BandRequest& band, UniqueFd* quickLook) {
    if (band.quickLookPath.empty()) return Status::Ok();
    // Opened without O_CREAT: the quick-look file must already exist.
    quickLook->Reset(::open(band.quickLookPath.c_str(), O_WRONLY | O_CLOEXEC));
    if (!*quickLook)
        return Status::IoError("cannot open " + Quoted(band.quickLookPath) +
                               " to write the quick-look rows into: " + std::strerror(errno));
    return Status::Ok();
}

// The band's share of its job's quick-look: the quick-look rows of the
// output rows in `chunk`, read from `rows` (chunk.first at byte `base`) as
// the chunk goes into place, written into the job's quick-look file.
Status WriteQuickLookRows(const BandRequest& band, int quickLook, int rows, RowBand chunk, long long base,
                          const OutputDescription& output) {
    const QuickLookGrid grid = QuickLookFor(output.width, output.height);
    const size_t rowBytes = size_t(output.width) * size_t(output.samples);
    std::vector<uint8_t> row(rowBytes), quick(size_t(grid.width) * size_t(QuickLookChannels(output.samples)));
    // Only quick-look rows whose source row falls in the chunk are taken, starting from
    // grid.FirstRowFrom(chunk.first), so each chunk writes its own share.
    for (int j = grid.FirstRowFrom(chunk.first); j < grid.height && grid.SourceRow(j) < chunk.end; ++j) {
        // The source row is read at `base` plus its distance from chunk.first in rows: base 0,
        // chunk.first 100 and source row 103 of 30000-byte rows give offset 90000. An errno of 0
        // is reported as the rows ending early.
        if (!ReadAllAt(rows, row.data(), rowBytes,
                       base + static_cast<long long>(grid.SourceRow(j) - chunk.first) *
                                  static_cast<long long>(rowBytes)))
            return Status::IoError(
                "cannot read back row " + std::to_string(grid.SourceRow(j)) +
                " of the band: " + (errno == 0 ? std::string("the rows ended early") : std::strerror(errno)));
        SampleRow(grid, output.samples, row.data(), quick.data());
        // Quick-look row j is written at j times its length, its fixed place in the file whatever
        // order chunks and bands arrive in.
        if (!WriteAll(quickLook, quick.data(), quick.size(),
                      static_cast<long long>(j) * (long long)quick.size()))
            return Status::IoError("cannot write the quick-look rows of the report into " +
                                   Quoted(band.quickLookPath) + ": " + std::strerror(errno));
    }
    return Status::Ok();
}

// The band's rows composed a chunk at a time into a scratch file of the
// engine's and copied into place in `target`, with their quick-look rows.
Status CopyChunksIntoPlace(const BandRequest& band, EngineSession& engine, const std::vector<Source>& sources,
                           const OutputDescription& output, int target, int quickLook,
                           const std::function<void(int)>& progress) {
    const long long rowBytes = static_cast<long long>(output.width) * output.samples;
    // Chunks of about 4 MiB, at least one row: 30000-byte rows give 139 rows a chunk.
    const int chunkRows = static_cast<int>(std::max<long long>(1, (4LL << 20) / rowBytes));
    for (int first = band.firstRow; first < band.endRow; first += chunkRows) {
        const RowBand chunk{first, std::min(band.endRow, first + chunkRows)};
        std::string why;
        // Each chunk gets a fresh scratch file of the engine's, composed into and read back from
        // offset 0.
        UniqueFd rows = OpenScratchRows(engine, &why);
        if (!rows) return Status::IoError(why);
        Status composed =
            ComposeRows(sources, output.rasterToMeters, output.width, chunk, band.insertRuns, false,
                        band.intoPath, [&](int done) { progress(first - band.firstRow + done); });
        // The raw row file is closed before the compose result is looked at, so a failed chunk
        // does not leave it open.
        const bool closed = engine.CloseRawRowFile();
        if (!composed.ok()) return composed;
        if (!closed)
            return Status::IoError("cannot finish a temporary raw row file: " +
                                   std::string(std::strerror(errno)));
        long long stopped = 0;
        // The chunk's place in `target`: the band's offset plus the rows before it in the band.
        const long long at = band.intoOffset + static_cast<long long>(first - band.firstRow) * rowBytes;
        why = CopyInto(rows.Get(), target, at, static_cast<long long>(chunk.end - chunk.first) * rowBytes,
                       &stopped);
        if (!why.empty())
            return Status::IoError("cannot write row " + std::to_string(first + stopped / rowBytes) + " of " +
                                   Quoted(band.intoPath) + ": " + why);
        if (quickLook >= 0) {
            // The chunk's rows are read back from the scratch file, where chunk.first sits at byte
            // 0.
            const Status taken = WriteQuickLookRows(band, quickLook, rows.Get(), chunk, 0, output);
            if (!taken.ok()) return taken;
        }
    }
    return Status::Ok();
}

// The band's rows piped straight into their place in `target`, then its
// share of the quick-look read back from there. *unavailable, before
// anything is composed, when the engine cannot write into a pipe here.
Status PipeIntoPlace(const BandRequest& band, EngineSession& engine, const std::vector<Source>& sources,
                     const OutputDescription& output, int target, int quickLook,
                     const std::function<void(int)>& progress, bool* unavailable) {
    std::string why;
    // Start failing means no pipe here: *unavailable tells the caller to fall back to scratch
    // files, and nothing has been composed yet.
    std::unique_ptr<PipedRows> piped = PipedRows::Start(engine, target, band.intoOffset, &why);
    if (!piped) {
        *unavailable = true;
        return Status::IoError(why);
    }
    const RowBand rows{band.firstRow, band.endRow};
    // The last argument lets composing see that writing through the pipe has failed.
    const Status composed = ComposeRows(sources, output.rasterToMeters, output.width, rows, band.insertRuns,
                                        false, band.intoPath, progress, [&] { return piped->Failed(); });
    const long long rowBytes = static_cast<long long>(output.width) * output.samples;
    // Finish is given the byte count the band must fill, rows times rowBytes, together with the
    // row size, first row and path.
    const Status placed = piped->Finish(static_cast<long long>(rows.end - rows.first) * rowBytes, rowBytes,
                                        rows.first, band.intoPath);
    // Where the output failed, that is the reason; else the composing's.
    if (piped->Failed()) return placed;
    if (!composed.ok()) return composed;
    if (!placed.ok()) return placed;
    // The quick-look is read back from `target` itself, where the band's rows begin at intoOffset;
    // this is why `target` is then opened for reading too.
    return quickLook >= 0 ? WriteQuickLookRows(band, quickLook, target, rows, band.intoOffset, output)
                          : Status::Ok();
}

Status ComposeInPlace(const BandRequest& band, EngineSession& engine, const std::vector<Source>& sources,
                      const OutputDescription& output, const std::function<void(int)>& progress) {
    // A band whose starter goes away stops too (Ctrl-C, a worker that died).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Rows are read back from their place for the quick-look, and where
    // they are laid over each other.
    const bool layered = band.nodata.NeedsLayers(sources);
    // Opened without O_CREAT: the output file must already exist, and the band writes only from
    // intoOffset on.
    UniqueFd target(::open(band.intoPath.c_str(),
                           (layered || !band.quickLookPath.empty() ? O_RDWR : O_WRONLY) | O_CLOEXEC));
    if (!target)
        return Status::IoError("cannot open " + Quoted(band.intoPath) +
                               " to write rows into: " + std::strerror(errno));
    UniqueFd quickLook;
    const Status opened = OpenQuickLook(band, &quickLook);
    if (!opened.ok()) return opened;
    const long long rowBytes = static_cast<long long>(output.width) * output.samples;
    bool unpiped = false;
    Status composed =
        layered ? ComposeLayeredRows(
                      engine, sources, output, {band.firstRow, band.endRow}, band.nodata, band.insertRuns,
                      target.Get(), band.intoOffset, band.intoPath,
                      [&](RowBand chunk) {
                          // Progress counts the band's rows up to the chunk's end: chunk [200,
                          // 300) of a band from 100 reports 200.
                          progress(chunk.end - band.firstRow);
                          if (!quickLook) return Status::Ok();
                          // Each chunk's quick-look rows are read back from `target` where the
                          // chunk landed.
                          const long long at = band.intoOffset + (chunk.first - band.firstRow) * rowBytes;
                          return WriteQuickLookRows(band, quickLook.Get(), target.Get(), chunk, at, output);
                      })
                : PipeIntoPlace(band, engine, sources, output, target.Get(), quickLook ? quickLook.Get() : -1,
                                progress, &unpiped);
    // Without a pipe the rows go through a scratch file.
    if (unpiped)
        composed = CopyChunksIntoPlace(band, engine, sources, output, target.Get(),
                                       quickLook ? quickLook.Get() : -1, progress);
    if (!composed.ok()) return composed;
    // An interrupt that arrived while composing turns a finished band into an interrupted one.
    if (InterruptSignal() != 0) return Status::Interrupted("interrupted");
    // Closing is checked because a write error can show up only at close; the quick-look file is
    // closed after the output.
    if (target.Close() != 0)
        return Status::IoError("cannot finish writing " + Quoted(band.intoPath) + ": " +
                               std::strerror(errno));
    if (quickLook.Close() != 0)
        return Status::IoError("cannot finish writing " + Quoted(band.quickLookPath) + ": " +
                               std::strerror(errno));
    return Status::Ok();
}

Status ComposeBandFile(const BandRequest& band, EngineSession& engine, const std::vector<Source>& sources,
                       const OutputDescription& output, const std::function<void(int)>& progress) {
    Status done;
    // Layered rows are written by this process into a file it creates and truncates; otherwise the
    // engine creates the raw row file and composes into it.
    if (band.nodata.NeedsLayers(sources)) {
        UniqueFd file(::open(band.rawPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!file)
            return Status::IoError("cannot create raw row file " + Quoted(band.rawPath) + ": " +
                                   std::strerror(errno));
        done = ComposeLayeredRows(engine, sources, output, {band.firstRow, band.endRow}, band.nodata,
                                  band.insertRuns, file.Get(), 0, band.rawPath, [&](RowBand chunk) {
                                      progress(chunk.end - band.firstRow);
                                      return Status::Ok();
                                  });
        // A close error replaces the result only when composing succeeded, so the first failure is
        // the one reported.
        if (file.Close() != 0 && done.ok())
            done = Status::IoError("cannot finish raw row file " + Quoted(band.rawPath) + ": " +
                                   std::strerror(errno));
    } else {
        const Status created = engine.CreateRawRowFile(band.rawPath, "raw row file");
        if (!created.ok()) return created;
        done = ComposeRows(sources, output.rasterToMeters, output.width, {band.firstRow, band.endRow},
                           band.insertRuns, false, band.rawPath, progress);
        if (!engine.CloseRawRowFile() && done.ok())
            done = Status::IoError("cannot finish raw row file " + Quoted(band.rawPath));
    }
    // Every row must be there: width 1000, 3 samples and 50 rows expect 150000 bytes, and any
    // other size counts as a failure.
    const long long expected =
        static_cast<long long>(output.width) * output.samples * (band.endRow - band.firstRow);
    if (done.ok() && FileSize(band.rawPath) != expected)
        done = Status::IoError("raw row file " + Quoted(band.rawPath) + " is incomplete");
    // A failed band leaves no raw row file behind, so no partial file remains.
    if (!done.ok() && FileExists(band.rawPath)) std::remove(band.rawPath.c_str());
    return done;
}

// A band whose rows go to a coder of its own (a COG's tiles, a JPEG 2000
// code stream) rather than into a file: rows `rows` composed a chunk at a
// time and handed to `take` in order, those of the band's own rows also to
// its job's quick-look. `rows` may reach past the band's own (a COG's
// overviews); `where` names the band's files in messages.
Status ComposeIntoCoder(const BandRequest& band, EngineSession& engine, const std::vector<Source>& sources,
                        const OutputDescription& output, RowBand rows, const std::string& where,
                        const std::function<Status(const uint8_t*)>& take,
                        const std::function<void(int)>& progress) {
    // Like a band in place, it gets SIGTERM when its parent process dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    UniqueFd quickLook;
    const Status opened = OpenQuickLook(band, &quickLook);
    if (!opened.ok()) return opened;
    const size_t rowBytes = size_t(output.width) * size_t(output.samples);
    std::vector<uint8_t> row(rowBytes);
    // Rows `chunk` of `fd`, chunk.first at byte `base`, to the coder.
    const auto feed = [&](int fd, RowBand chunk, long long base) {
        // Rows go to `take` one at a time in row order; a failed read or take stops the chunk.
        for (int y = chunk.first; y < chunk.end; ++y) {
            if (!ReadAllAt(fd, row.data(), rowBytes,
                           base + static_cast<long long>(y - chunk.first) * (long long)rowBytes))
                return Status::IoError(
                    "cannot read back row " + std::to_string(y) + " of the band: " +
                    (errno == 0 ? std::string("the rows ended early") : std::strerror(errno)));
            const Status taken = take(row.data());
            if (!taken.ok()) return taken;
        }
        // Only the band's own rows go to the quick-look: a chunk wholly past endRow, as a COG's
        // overview rows are, feeds the coder alone.
        const RowBand ours{chunk.first, std::min(chunk.end, band.endRow)};
        if (quickLook && ours.first < ours.end) {
            const Status taken = WriteQuickLookRows(band, quickLook.Get(), fd, ours, base, output);
            if (!taken.ok()) return taken;
        }
        // Progress never passes the band's own rows: chunks past endRow keep reporting endRow -
        // firstRow.
        progress(std::max(0, ours.end - band.firstRow));
        // An interrupt is checked after each chunk, so a band stops within one chunk of it.
        return InterruptSignal() != 0 ? Status::Interrupted("interrupted") : Status::Ok();
    };
    Status step;
    if (band.nodata.NeedsLayers(sources)) {
        // Layered rows need a file of the band's rows to lay over: an
        // unnamed one on this machine, not on the storage the job shares.
        std::string why;
        UniqueFd scratch = OpenUnnamedTempFile(&why);
        if (!scratch) return Status::IoError(why);
        step = ComposeLayeredRows(engine, sources, output, rows, band.nodata, band.insertRuns, scratch.Get(),
                                  0, where, [&](RowBand chunk) {
                                      // The scratch file holds rows from rows.first on: chunk
                                      // [140, 280) of rows from 0 with 30000-byte rows starts at
                                      // byte 4200000.
                                      return feed(scratch.Get(), chunk,
                                                  static_cast<long long>(chunk.first - rows.first) *
                                                      static_cast<long long>(rowBytes));
                                  });
    } else {
        // Unlayered rows go a chunk of about 4 MiB at a time through a fresh engine scratch file;
        // the loop ends at the first failing step.
        const int chunkRows = static_cast<int>(std::max<size_t>(1, (4u << 20) / rowBytes));
        for (int first = rows.first; step.ok() && first < rows.end; first += chunkRows) {
            const RowBand chunk{first, std::min(rows.end, first + chunkRows)};
            std::string why;
            UniqueFd scratch = OpenScratchRows(engine, &why);
            if (!scratch) return Status::IoError(why);
            // Progress here is left to `feed`, which reports it once each chunk's rows have
            // reached the coder.
            step = ComposeRows(sources, output.rasterToMeters, output.width, chunk, band.insertRuns, false,
                               where, [](int) {});
            const bool closed = engine.CloseRawRowFile();
            if (step.ok() && !closed)
                step = Status::IoError("cannot finish a temporary raw row file: " +
                                       std::string(std::strerror(errno)));
            // Rows are fed only when composing and closing both worked.
            if (step.ok()) step = feed(scratch.Get(), chunk, 0);
        }
    }
    // The quick-look file is closed only after success; its close error then becomes the result.
    if (step.ok() && quickLook.Close() != 0)
        step = Status::IoError("cannot finish writing " + Quoted(band.quickLookPath) + ": " +
                               std::strerror(errno));
    return step;
}

// A COG's band: its tiles and overview rows, composed past its own rows as
// far as its overviews reach.
Status ComposeCogBand(const BandRequest& band, EngineSession& engine, const std::vector<Source>& sources,
                      const OutputDescription& output, const std::function<void(int)>& progress) {
    int top = 0;
    CogSettings settings;
    // The layout text gives the top overview level and the tile settings; a bad one stops the band
    // before the pyramid starts.
    Status step = DecodeCogBand(band.cogLayout, &top, &settings);
    if (!step.ok()) return step;
    const CogBandPlan plan = PlanForBand(output.width, output.height, output.samples, settings, top);
    const LevelRows own{band.firstRow, band.endRow};
    TilePyramid pyramid(BandPyramid(plan, own, band.cogFolder));
    step = pyramid.Start();
    if (step.ok())
        step = ComposeIntoCoder(
            band, engine, sources, output, {band.firstRow, FullRowsNeeded(plan, own)}, band.cogFolder,
            [&](const uint8_t* row) { return pyramid.Take(row); }, progress);
    // Finish runs only after every row was taken; after a failure that error is returned and the
    // pyramid is not finished.
    return step.ok() ? pyramid.Finish() : step;
}

// A JPEG 2000 image's band: its rows of tiles as a code stream.
Status ComposeJp2Band(const BandRequest& band, EngineSession& engine, const std::vector<Source>& sources,
                      const OutputDescription& output, const std::function<void(int)>& progress) {
    Jp2BandWriter writer;
    const std::string path = Jp2BandFile(band.jp2Folder, band.firstRow);
    // The plan is made from the whole image's size, not the band's; the writer is given only the
    // band's rows.
    const Jp2BandPlan image = PlanJp2Bands(output.width, output.height, output.samples, band.jp2Fast, 0);
    Status step = writer.Start(path, image, {band.firstRow, band.endRow}, band.coderThreads);
    if (step.ok())
        step = ComposeIntoCoder(
            band, engine, sources, output, {band.firstRow, band.endRow}, path,
            [&](const uint8_t* row) { return writer.Take(row); }, progress);
    // As with a COG, the writer is finished only when every row reached it.
    return step.ok() ? writer.Finish() : step;
}

}  // namespace

std::string EncodeCogBand(int topLevel, const CogSettings& settings) {
    // Top level 3 gives "3:" followed by the encoded settings; DecodeCogBand reads it back.
    return std::to_string(topLevel) + ":" + EncodeCogSettings(settings);
}

Status DecodeCogBand(const std::string& text, int* topLevel, CogSettings* settings) {
    const size_t colon = text.find(':');
    char* end = nullptr;
    // The number must end exactly at the first colon and lie in 0 to 30, so "3x:..." and "31:..."
    // are refused.
    const long top = std::strtol(text.c_str(), &end, 10);
    if (colon == std::string::npos || end != text.c_str() + colon || top < 0 || top > 30)
        return Status::InvalidArgument("--cog-layout: not a tile layout: " + text);
    // Outputs are written only after both parts decode, so a refused layout leaves *topLevel and
    // *settings as they were.
    Result<CogSettings> decoded = DecodeCogSettings(text.substr(colon + 1));
    if (!decoded.ok()) return decoded.status();
    *topLevel = static_cast<int>(top);
    *settings = *decoded;
    return Status::Ok();
}

Status ComposeBand(const BandRequest& band, EngineSession& engine, const std::vector<Source>& sources,
                   const OutputDescription& output) {
    // The bar is shown only when neither quiet nor progress lines are asked for; progress lines
    // take its place.
    ProgressBar bar(band.endRow - band.firstRow, !band.quiet && !band.progressLines, "Composing a band");
    ProgressLines lines(band.progressLines);
    const auto progress = [&](int done) {
        bar.Update(done);
        lines.Update(done);
    };
    // The destination decides the path, checked in this order: a COG folder, then a JPEG 2000
    // folder, then a raw row file when no output path is given, else the output file itself.
    const Status done = !band.cogFolder.empty()   ? ComposeCogBand(band, engine, sources, output, progress)
                        : !band.jp2Folder.empty() ? ComposeJp2Band(band, engine, sources, output, progress)
                        : band.intoPath.empty()   ? ComposeBandFile(band, engine, sources, output, progress)
                                                  : ComposeInPlace(band, engine, sources, output, progress);
    bar.Finish();
    // The closing message names the destination chosen the same way and is printed only on
    // success, without quiet or progress lines.
    if (done.ok() && !band.quiet && !band.progressLines)
        std::fprintf(stderr, "Wrote rows %d to %d of %d x %d pixels into %s\n", band.firstRow,
                     band.endRow - 1, output.width, output.height,
                     !band.cogFolder.empty()   ? band.cogFolder.c_str()
                     : !band.jp2Folder.empty() ? band.jp2Folder.c_str()
                     : band.intoPath.empty()   ? band.rawPath.c_str()
                                               : band.intoPath.c_str());
    return done;
}

}  // namespace quilvane::host
