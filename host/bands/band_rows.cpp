#include "bands/band_rows.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bands/band_fault.h"
#include "base/file_reason.h"
#include "base/interrupt.h"
#include "base/paths.h"
#include "base/progress_bar.h"
#include "common/unique_fd.h"
#include "engine_link/row_loop.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {
namespace {

// The engine writes a band through a raw row file of its own, a few MiB at a
// time, which is then copied into place. The file is unlinked (and its
// private folder under TMPDIR removed) as soon as it is open, so that not
// even a band that is killed leaves it behind.
UniqueFd AnonymousRawFile(std::string* why) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = JoinPath(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "quilvane-band-XXXXXX");
    if (mkdtemp(folder.data()) == nullptr) {
        *why = "cannot make a temporary folder in '" + DirName(folder) + "': " + std::strerror(errno);
        return UniqueFd();
    }
    const std::string file = JoinPath(folder, "rows.kqr");
    UniqueFd rows;
    if (TiffCreateTmpRaster(file.c_str()) != 1) {
        *why = "cannot create the temporary raw row file '" + file + "': " + WhyCannotCreate(file);
    } else {
        rows.Reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!rows) *why = "cannot read back '" + file + "': " + std::strerror(errno);
    }
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
    if (!rows) TiffCloseTmpRaster();
    return rows;
}

// Progress for a driver: rows done so far, one number a line.
class ProgressLines {
public:
    explicit ProgressLines(bool enabled) : enabled_(enabled) {}
    void Update(int done) {
        if (!enabled_ || done - last_ < step_) return;
        last_ = done;
        std::printf("%d\n", done);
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
        ssize_t got = pread(from, buffer.data(), want, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            *stopped = done;
            return got == 0 ? "the band's rows ended early" : std::strerror(errno);
        }
        size_t put = 0;
        while (put < static_cast<size_t>(got)) {
            const ssize_t n = pwrite(to, buffer.data() + put, static_cast<size_t>(got) - put,
                                     static_cast<off_t>(at + done + static_cast<long long>(put)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                *stopped = done + static_cast<long long>(put);
                return n == 0 ? "nothing written" : std::strerror(errno);
            }
            put += static_cast<size_t>(n);
        }
        done += got;
    }
    return "";
}

Status ComposeInPlace(const Options& o, const std::vector<Source>& sources, const OutputDescription& output,
                      const std::function<void(int)>& progress) {
    // A band whose starter goes away stops too (Ctrl-C, a worker that died).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    UniqueFd target(::open(o.intoPath.c_str(), O_WRONLY | O_CLOEXEC));
    if (!target)
        return Status::IoError("cannot open '" + o.intoPath +
                               "' to write rows into: " + std::strerror(errno));
    const long long rowBytes = static_cast<long long>(output.width) * output.samples;
    const int chunkRows = static_cast<int>(std::max<long long>(1, (4LL << 20) / rowBytes));
    for (int first = o.firstRow; first < o.endRow; first += chunkRows) {
        const RowBand chunk{first, std::min(o.endRow, first + chunkRows)};
        std::string why;
        UniqueFd rows = AnonymousRawFile(&why);
        if (!rows) return Status::IoError(why);
        Status composed =
            ComposeRows(sources, output.rasterToMeters, output.width, chunk, o.insertRuns, false, o.intoPath,
                        [&](int done) { progress(first - o.firstRow + done); });
        const int closed = TiffCloseTmpRaster();
        if (!composed.ok()) return composed;
        if (closed != 0)
            return Status::IoError("cannot finish a temporary raw row file: " +
                                   std::string(std::strerror(errno)));
        long long stopped = 0;
        const long long at = o.intoOffset + static_cast<long long>(first - o.firstRow) * rowBytes;
        why = CopyInto(rows.Get(), target.Get(), at,
                       static_cast<long long>(chunk.end - chunk.first) * rowBytes, &stopped);
        if (!why.empty())
            return Status::IoError("cannot write row " + std::to_string(first + stopped / rowBytes) +
                                   " of '" + o.intoPath + "': " + why);
        if (first == o.firstRow) MaybeInjectBandFault(o.firstRow);
    }
    if (InterruptSignal() != 0) return Status::IoError("interrupted");
    if (target.Close() != 0)
        return Status::IoError("cannot finish writing '" + o.intoPath + "': " + std::strerror(errno));
    return Status::Ok();
}

Status ComposeBandFile(const Options& o, const std::vector<Source>& sources, const OutputDescription& output,
                       const std::function<void(int)>& progress) {
    if (TiffCreateTmpRaster(o.outputPath.c_str()) != 1)
        return Status::IoError("cannot create raw row file '" + o.outputPath +
                               "': " + WhyCannotCreate(o.outputPath));
    const Status composed = ComposeRows(sources, output.rasterToMeters, output.width, {o.firstRow, o.endRow},
                                        o.insertRuns, false, o.outputPath, progress);
    const int closed = TiffCloseTmpRaster();
    Status done = composed;
    if (done.ok() && closed != 0) done = Status::IoError("cannot finish raw row file '" + o.outputPath + "'");
    const long long expected =
        static_cast<long long>(output.width) * output.samples * (o.endRow - o.firstRow);
    if (done.ok() && FileSize(o.outputPath) != expected)
        done = Status::IoError("raw row file '" + o.outputPath + "' is incomplete");
    if (!done.ok() && FileExists(o.outputPath)) std::remove(o.outputPath.c_str());
    return done;
}

}  // namespace

Status ComposeBand(const Options& o, const std::vector<Source>& sources, const OutputDescription& output) {
    ProgressBar bar(o.endRow - o.firstRow, !o.quiet && !o.progressLines);
    ProgressLines lines(o.progressLines);
    const auto progress = [&](int done) {
        bar.Update(done);
        lines.Update(done);
    };
    const Status done = o.intoPath.empty() ? ComposeBandFile(o, sources, output, progress)
                                           : ComposeInPlace(o, sources, output, progress);
    bar.Finish();
    if (done.ok() && !o.quiet && !o.progressLines)
        std::fprintf(stderr, "Wrote rows %d to %d of %d x %d pixels into %s\n", o.firstRow, o.endRow - 1,
                     output.width, output.height,
                     o.intoPath.empty() ? o.outputPath.c_str() : o.intoPath.c_str());
    return done;
}

}  // namespace quilvane::host
