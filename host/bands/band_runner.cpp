#include "bands/band_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bands/band_plan.h"
#include "bands/tiff_frame.h"
#include "base/child_process.h"
#include "base/file_reason.h"
#include "base/interrupt.h"
#include "base/paths.h"
#include "base/progress_bar.h"
#include "base/warnings.h"
#include "base/work_folder.h"
#include "base/write_all.h"
#include "common/unique_fd.h"

namespace quilvane::host {
namespace {

struct Band {
    RowBand rows;
    std::vector<std::string> args;  // the whole command line, program first
};

std::string Describe(RowBand rows) {
    return "band of rows " + std::to_string(rows.first) + " to " + std::to_string(rows.end - 1);
}

// Removes the output unless the job finished.
class OutputGuard {
public:
    explicit OutputGuard(std::string path) : path_(std::move(path)) {}
    ~OutputGuard() {
        fd_.Close();
        // Only a regular file: an output named /dev/something stays alone.
        if (!path_.empty() && FileExists(path_)) ::unlink(path_.c_str());
    }
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;
    UniqueFd& Fd() { return fd_; }
    void Keep() { path_.clear(); }

private:
    std::string path_;
    UniqueFd fd_;
};

// A band's sheets go on its command line while they fit well inside the
// system's limit on arguments; beyond that (an archive of many thousand
// sheets) they go in a list the band reads with --sources-from.
constexpr size_t kListedFromBytes = 64 << 10;

// Whether the list format can carry these paths: one per line, and a
// carriage return at a line's end is dropped.
bool Listable(const std::vector<std::string>& paths) {
    for (const std::string& p : paths)
        if (p.find('\n') != std::string::npos || (!p.empty() && p.back() == '\r')) return false;
    return true;
}

// Rows no source reaches are 255 throughout: written here, with no process.
Status FillBlank(int fd, RowBand rows, long long rowBytes, long long at, const std::string& path,
                 uint8_t fill) {
    const long long total = rowBytes * (rows.end - rows.first);
    std::vector<char> blank(static_cast<size_t>(std::min<long long>(total, 1 << 20)), char(fill));
    for (long long done = 0; done < total;) {
        const size_t n =
            static_cast<size_t>(std::min<long long>(total - done, static_cast<long long>(blank.size())));
        if (!WriteAll(fd, blank.data(), n, at + done))
            return Status::IoError("cannot write row " + std::to_string(rows.first + done / rowBytes) +
                                   " of " + Quoted(path) + ": " + std::strerror(errno));
        done += static_cast<long long>(n);
    }
    return Status::Ok();
}

// The options that give a band the job's nodata rule.
std::vector<std::string> NodataArguments(const NodataRule& rule) {
    std::vector<std::string> args;
    if (rule.from == NodataRule::From::kNone) {
        args = {"--srcnodata", "none"};
    } else if (rule.from == NodataRule::From::kGiven) {
        std::string values;
        for (const uint8_t v : rule.given) values += (values.empty() ? "" : " ") + std::to_string(v);
        args = {"--srcnodata", values};
    }
    if (rule.fill) args.insert(args.end(), {"--dstnodata", std::to_string(*rule.fill)});
    return args;
}

// The reason a band gave: the last error line on its standard error.
std::string BandReason(const std::string& err) {
    const std::string prefix = "quilvane-mosaic: error: ";
    std::string last;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0)
            last = line.substr(prefix.size());
        else if (last.empty() && !line.empty())
            last = line;
        start = end + 1;
    }
    return last;
}

// One band process with its two pipes.
struct Running {
    size_t band = 0;
    pid_t pid = -1;
    UniqueFd out, err;
    std::string outText, errText;
    std::string errLines;  // whole lines not yet looked at for warnings
    int done = 0;
};

bool Spawn(const Band& band, Running* running) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    UniqueFd outRead(out[0]), outWrite(out[1]);
    if (pipe2(err, O_CLOEXEC) != 0) return false;
    UniqueFd errRead(err[0]), errWrite(err[1]);
    ChildOptions options;
    options.output = outWrite.Get();
    options.errors = errWrite.Get();
    options.endWithParent = true;
    const pid_t pid = StartChild(band.args, options);
    if (pid < 0) return false;
    running->pid = pid;
    running->out = std::move(outRead);
    running->err = std::move(errRead);
    return true;
}

// Reads what is there into `chunk`; false at the end of the pipe.
bool Drain(UniqueFd& fd, std::string* chunk) {
    char buffer[4096];
    chunk->clear();
    const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
        fd.Close();
        return false;
    }
    chunk->assign(buffer, static_cast<size_t>(n));
    return true;
}

// Takes what the band's pipes hold: its progress lines, and its standard
// error, whose warnings (a source it could not read again) are the job's,
// said once, as they come.
void Follow(Running& r, const std::vector<pollfd>& fds) {
    for (const pollfd& p : fds) {
        if (p.revents == 0) continue;
        std::string chunk;
        if (r.out && p.fd == r.out.Get()) {
            Drain(r.out, &chunk);
            r.outText += chunk;
        } else if (r.err && p.fd == r.err.Get()) {
            Drain(r.err, &chunk);
            // Only the end of a long failure message is worth keeping.
            r.errText += chunk;
            if (r.errText.size() > (64 << 10)) r.errText.erase(0, r.errText.size() - (32 << 10));
            r.errLines += chunk;
            const size_t whole = r.errLines.rfind('\n');
            if (whole != std::string::npos) {
                RepeatWarnings(r.errLines.substr(0, whole + 1));
                r.errLines.erase(0, whole + 1);
            }
        }
    }
    for (size_t nl; (nl = r.outText.find('\n')) != std::string::npos; r.outText.erase(0, nl + 1))
        r.done = std::atoi(r.outText.substr(0, nl).c_str());
}

// Waits for a band whose pipes have closed: whether it finished, or why not.
Status Ended(const Running& r, const Band& band) {
    const int status = WaitForChild(r.pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Status::Ok();
    std::string why = BandReason(r.errText);
    if (WIFSIGNALED(status))
        why = "ended by signal " + std::to_string(WTERMSIG(status)) + (why.empty() ? "" : ": " + why);
    if (why.empty())
        why = "failed with exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return Status::IoError(Describe(band.rows) + ": " + why);
}

// Both pipes of every running band, to wait on together.
std::vector<pollfd> Pipes(const std::vector<std::unique_ptr<Running>>& running) {
    std::vector<pollfd> fds;
    for (auto& r : running) {
        if (r->out) fds.push_back({r->out.Get(), POLLIN, 0});
        if (r->err) fds.push_back({r->err.Get(), POLLIN, 0});
    }
    return fds;
}

// Starts the bands here, at most `jobs` at a time, until all are done or one
// fails; then every band process has ended.
Status RunHere(const std::vector<Band>& bands, int jobs, int blankRows, ProgressBar& bar) {
    std::vector<std::unique_ptr<Running>> running;
    size_t next = 0;
    int finishedRows = blankRows;
    auto stopAll = [&]() {
        for (auto& r : running) kill(r->pid, SIGTERM);
        for (auto& r : running) WaitForChild(r->pid);
        running.clear();
    };
    while (next < bands.size() || !running.empty()) {
        if (InterruptSignal() != 0) {
            stopAll();
            return Status::Interrupted("interrupted");
        }
        for (; static_cast<int>(running.size()) < jobs && next < bands.size(); ++next) {
            auto r = std::make_unique<Running>();
            r->band = next;
            if (!Spawn(bands[next], r.get())) {
                const std::string why = std::strerror(errno);
                stopAll();
                return Status::IoError("cannot start the " + Describe(bands[next].rows) + ": " + why);
            }
            running.push_back(std::move(r));
        }
        std::vector<pollfd> fds = Pipes(running);
        if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) {
            const std::string why = std::strerror(errno);
            stopAll();
            return Status::IoError("cannot follow the band processes: " + why);
        }
        int rowsNow = finishedRows;
        for (size_t i = 0; i < running.size();) {
            Running& r = *running[i];
            Follow(r, fds);
            if (r.out || r.err) {
                rowsNow += r.done;
                ++i;
                continue;
            }
            const Band& band = bands[r.band];
            const Status ended = Ended(r, band);
            running.erase(running.begin() + static_cast<long>(i));
            if (!ended.ok()) {
                stopAll();
                return ended;
            }
            finishedRows += band.rows.end - band.rows.first;
            rowsNow += band.rows.end - band.rows.first;
        }
        bar.Update(rowsNow);
    }
    return Status::Ok();
}

// Hands the bands to a driver: on standard output "bands", their count, then
// per band its number, first row, end row, argument count and arguments, every
// field ending in a NUL byte (paths may hold any other byte). The driver
// answers one line per band on standard input: "done K" or "failed K REASON",
// after "warn K TEXT" for each warning the band gave.
Status RunElsewhere(const std::vector<Band>& bands, int blankRows, ProgressBar& bar) {
    // A driver that went away must give this job a failure to clean up
    // after, not a SIGPIPE that ends it with the output half made.
    struct IgnorePipe {
        void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~IgnorePipe() { std::signal(SIGPIPE, previous); }
    } ignorePipe;
    std::string record = "bands";
    record.push_back('\0');
    record += std::to_string(bands.size());
    record.push_back('\0');
    for (size_t k = 0; k < bands.size(); ++k) {
        for (const std::string& field :
             {std::to_string(k), std::to_string(bands[k].rows.first), std::to_string(bands[k].rows.end),
              std::to_string(bands[k].args.size())}) {
            record += field;
            record.push_back('\0');
        }
        for (const std::string& a : bands[k].args) {
            record += a;
            record.push_back('\0');
        }
    }
    std::fflush(stdout);
    if (!WriteAll(STDOUT_FILENO, record.data(), record.size(), -1))
        return Status::IoError("cannot hand the bands to the driver: " + std::string(std::strerror(errno)));
    std::vector<bool> done(bands.size(), false);
    size_t left = bands.size();
    int rows = blankRows;
    std::string input;
    while (left > 0) {
        if (InterruptSignal() != 0) return Status::Interrupted("interrupted");
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 100) < 0 && errno != EINTR)
            return Status::IoError("cannot hear the driver: " + std::string(std::strerror(errno)));
        if (p.revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Status::IoError("the driver stopped before every band was done");
        input.append(buffer, static_cast<size_t>(n));
        for (size_t nl; (nl = input.find('\n')) != std::string::npos; input.erase(0, nl + 1)) {
            const std::string line = input.substr(0, nl);
            const size_t space = line.find(' ');
            const std::string word = line.substr(0, space);
            const size_t k = space == std::string::npos ? bands.size()
                                                        : std::strtoul(line.c_str() + space + 1, nullptr, 10);
            if (k >= bands.size() || (word != "done" && word != "failed" && word != "warn"))
                return Status::IoError("the driver answered " + Quoted(line));
            if (word == "warn") {
                const size_t text = line.find(' ', space + 1);
                if (text != std::string::npos) Warn(line.substr(text + 1));
                continue;
            }
            if (word == "failed") {
                const size_t reason = line.find(' ', space + 1);
                return Status::IoError(Describe(bands[k].rows) + ": " +
                                       (reason == std::string::npos ? "failed" : line.substr(reason + 1)));
            }
            if (!done[k]) {
                done[k] = true;
                --left;
                rows += bands[k].rows.end - bands[k].rows.first;
            }
        }
        bar.Update(rows);
    }
    return Status::Ok();
}

// One band's command line: this program with the band's rows, written in
// place at byte `at`, and the tables of the sources it meets, on the command
// line or, past kListedFromBytes, in a list in `lists` (made when first
// needed).
// The private folder beside the output that a driver's workers share, made
// when first needed.
Status MakeShared(const BandedJob& job, std::unique_ptr<WorkFolder>& folder) {
    if (folder) return Status::Ok();
    Result<std::unique_ptr<WorkFolder>> made = WorkFolder::MakeIn(DirName(AbsolutePath(job.path)));
    if (!made.ok()) return made.status();
    folder = std::move(*made);
    return Status::Ok();
}

// The file the bands write the quick-look's rows into, in `shared`: white
// where no band comes (rows no sheet meets). Empty when the job has no
// quick-look.
Result<std::string> QuickLookFile(const BandedJob& job, std::unique_ptr<WorkFolder>& shared) {
    if (!job.quickLook) return std::string();
    const Status made = MakeShared(job, shared);
    if (!made.ok()) return made.Prefixed("cannot prepare the report's quick-look: ");
    const QuickLook& q = *job.quickLook;
    const Status written =
        shared->Write("quick-look.raw", std::string(q.RowBytes() * size_t(q.Grid().height), '\xFF'));
    if (!written.ok()) return written.Prefixed("cannot prepare the report's quick-look: ");
    return shared->File("quick-look.raw");
}

// Takes the quick-look the bands wrote into `file`.
void ReadQuickLook(const std::string& file, QuickLook& q) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    q.SetComplete(fd && ReadAllAt(fd.Get(), q.Row(0), q.RowBytes() * size_t(q.Grid().height), 0));
}

Result<Band> BandOf(const BandedJob& job, RowBand rows, long long at, const std::vector<size_t>& meeting,
                    std::unique_ptr<WorkFolder>& lists, const std::string& quickLookFile) {
    Band band;
    band.rows = rows;
    // A driver's workers may start elsewhere than here: every path a band is
    // given is absolute.
    band.args = {job.program,
                 "--rows",
                 std::to_string(rows.first) + ":" + std::to_string(rows.end),
                 "-s",
                 std::to_string(job.width) + "x" + std::to_string(job.height),
                 "--progress-lines",
                 "-q"};
    if (job.ownFiles) {
        band.args.insert(band.args.end(), job.ownFiles->arguments.begin(), job.ownFiles->arguments.end());
    } else {
        band.args.insert(band.args.end(), {"--into", AbsolutePath(job.path), "--offset", std::to_string(at)});
    }
    if (job.insertRuns) band.args.push_back("--insert-runs");
    const std::vector<std::string> nodata = NodataArguments(job.nodata);
    band.args.insert(band.args.end(), nodata.begin(), nodata.end());
    if (!quickLookFile.empty()) band.args.insert(band.args.end(), {"--quicklook", quickLookFile});
    std::vector<std::string> tables;
    size_t tableBytes = 0;
    for (size_t i : meeting) {
        tables.push_back(AbsolutePath((*job.sources)[i].EngineTable()));
        tableBytes += tables.back().size() + 1;
    }
    if (tableBytes > kListedFromBytes && Listable(tables)) {
        // Beside the output: a driver's workers share that folder.
        const Status made = MakeShared(job, lists);
        if (!made.ok()) return made;
        std::string text;
        for (const std::string& t : tables) text += t + "\n";
        const std::string name = "band-" + std::to_string(rows.first) + ".txt";
        const Status written = lists->Write(name, text);
        if (!written.ok()) return written;
        band.args.insert(band.args.end(), {"--sources-from", lists->File(name)});
        tables.clear();
    }
    band.args.push_back("--");
    band.args.push_back(AbsolutePath(job.outputTable));
    band.args.insert(band.args.end(), tables.begin(), tables.end());
    return band;
}

// Runs `bands` here or through a driver under one progress line, then takes
// the quick-look they wrote into `quickLookFile`.
Status RunBands(const BandedJob& job, const std::vector<Band>& bands, int blankRows, const char* title,
                const std::string& quickLookFile) {
    ProgressBar bar(job.height, !job.quiet, title);
    const Status ran =
        job.external ? RunElsewhere(bands, blankRows, bar) : RunHere(bands, job.jobs, blankRows, bar);
    bar.Finish();
    if (ran.ok() && job.quickLook) ReadQuickLook(quickLookFile, *job.quickLook);
    return ran;
}

// Bands that write files of their own; those no source reaches are made here.
Status ComposeOwnFileBands(const BandedJob& job) {
    std::unique_ptr<WorkFolder> lists;  // the bands' sheet lists and quick-look, when made
    Result<std::string> quickLookFile = QuickLookFile(job, lists);
    if (!quickLookFile.ok()) return quickLookFile.status();
    std::vector<Band> bands;
    int blankRows = 0;
    for (const RowBand& rows : job.ownFiles->bands) {
        const std::vector<size_t> meeting =
            SourcesMeeting(*job.sources, {rows.first, job.ownFiles->rowsNeeded(rows)});
        if (meeting.empty()) {
            const Status made = job.ownFiles->makeBlank(rows);
            if (!made.ok()) return made;
            blankRows += rows.end - rows.first;
            continue;
        }
        Result<Band> band = BandOf(job, rows, 0, meeting, lists, *quickLookFile);
        if (!band.ok()) return band.status();
        bands.push_back(std::move(*band));
    }
    const Status ran = RunBands(job, bands, blankRows, "Composing and compressing in bands", *quickLookFile);
    return ran.code() == StatusCode::kInterrupted ? Status::Interrupted("interrupted") : ran;
}

}  // namespace

Status ComposeInBands(const BandedJob& job) {
    if (job.ownFiles) return ComposeOwnFileBands(job);
    const long long rowBytes = static_cast<long long>(job.width) * job.samples;
    TiffFrame frame;
    if (job.tiff) {
        Result<TiffFrame> planned =
            EngineTiffFrame(uint32_t(job.width), uint32_t(job.height), uint16_t(job.samples));
        if (!planned.ok()) return planned.status().Prefixed("cannot lay out " + Quoted(job.path) + ": ");
        frame = std::move(*planned);
    }
    OutputGuard output(job.path);
    output.Fd().Reset(::open(job.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!output.Fd()) {
        output.Keep();  // nothing of ours is there
        return Status::IoError("cannot create output " + Quoted(job.path) + ": " + std::strerror(errno));
    }

    std::unique_ptr<WorkFolder> lists;  // the bands' sheet lists and quick-look, when made
    Result<std::string> quickLookFile = QuickLookFile(job, lists);
    if (!quickLookFile.ok()) return quickLookFile.status();
    std::vector<Band> bands;
    int blankRows = 0;
    for (const RowBand& rows :
         SplitRows(job.height, ChooseBandRows(job.height, rowBytes, job.jobs, job.bandRows))) {
        const long long at = static_cast<long long>(frame.dataOffset) + rowBytes * rows.first;
        const std::vector<size_t> meeting = SourcesMeeting(*job.sources, rows);
        if (meeting.empty()) {
            const Status filled =
                FillBlank(output.Fd().Get(), rows, rowBytes, at, job.path, job.nodata.fill.value_or(255));
            if (!filled.ok()) return filled;
            blankRows += rows.end - rows.first;
            continue;
        }
        Result<Band> band = BandOf(job, rows, at, meeting, lists, *quickLookFile);
        if (!band.ok()) return band.status();
        bands.push_back(std::move(*band));
    }
    const Status ran = RunBands(job, bands, blankRows, "Composing in bands", *quickLookFile);
    if (ran.code() == StatusCode::kInterrupted)
        return Status::Interrupted("interrupted; " + Quoted(job.path) + " removed");
    if (!ran.ok()) return ran;
    if (job.tiff && !WriteFrame(output.Fd().Get(), frame))
        return Status::IoError("cannot write the TIFF header and directory of " + Quoted(job.path) + ": " +
                               std::strerror(errno));
    if (output.Fd().Close() != 0)
        return Status::IoError("cannot finish " + Quoted(job.path) + ": " + std::strerror(errno));
    output.Keep();
    return Status::Ok();
}

}  // namespace quilvane::host
