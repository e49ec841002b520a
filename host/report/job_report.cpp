/*
 * Collects what one job learns as it runs into a ReportContent and renders it as one HTML page at
 * the end. Stage and EndStage time each named stage on a steady clock. TakeSheets replaces the
 * flag vector, so it comes before TakeSources and TakeOutput, which add bits to it; TakeOutput
 * measures sheets only after TakeSources has lent the records. Write closes the last stage, takes
 * the kept warnings, links them to sheets, records peak memory and writes the page.
 */
#include "report/job_report.h"

#include <sys/resource.h>

#include <map>
#include <set>
#include <utility>

#include "base/paths.h"
#include "base/text_file.h"
#include "common/table_image.h"
#include "engine_link/coverage_check.h"
#include "engine_link/lost_sources.h"
#include "geometry/coverage.h"
#include "report/report_page.h"

namespace quilvane::host {
namespace {

// Every '...' a warning quotes: the files it names.
std::vector<std::string> QuotedIn(const std::string& text) {
    std::vector<std::string> quoted;
    // Quotes pair up in order and an unmatched last quote is ignored: "cannot read 'a.tif' for
    // 'b.kqt'" gives a.tif and b.kqt.
    for (size_t open = text.find('\''); open != std::string::npos;) {
        const size_t close = text.find('\'', open + 1);
        if (close == std::string::npos) break;
        quoted.push_back(text.substr(open + 1, close - open - 1));
        open = text.find('\'', close + 1);
    }
    return quoted;
}

// The names a sheet's image goes by in messages: as given, and as a band
// process names it (from the table it was handed, made absolute).
std::vector<std::string> NamesOf(const Source& s) {
    return {s.Image(), AbsolutePath(s.Image()), AbsolutePath(ImagePathForTable(s.EngineTable()))};
}

// Links each warning to the first sheet it names, and marks the sheets that
// the warnings say were lost while composing: the job's own warnings and
// its bands', which reach it as text.
void LinkWarnings(ReportContent& c) {
    const std::vector<std::string>& texts = c.warnings.texts;
    // One entry per warning, -1 when it names no sheet; filled before the early return so the page
    // always has an entry for each warning.
    c.warningSheets.assign(texts.size(), -1);
    if (texts.empty() || c.sources == nullptr) return;
    std::map<std::string, long> named;  // every file the warnings name, and the sheet by that name
    std::set<std::string> lost;
    for (const std::string& w : texts) {
        for (const std::string& q : QuotedIn(w)) named.emplace(q, -1);
        const std::string image = LostSourceImage(w);
        if (!image.empty()) lost.insert(image);
    }
    const std::vector<Source>& sources = *c.sources;
    for (size_t i = 0; i < sources.size(); ++i)
        for (const std::string& name : NamesOf(sources[i])) {
            const auto found = named.find(name);
            // Only the lowest-indexed sheet with a name is recorded, so sheets sharing an image
            // link to the first.
            if (found != named.end() && found->second < 0) found->second = long(i);
            // A sheet is flagged lost when a warning names it under any of its three names.
            if (lost.count(name) != 0) c.flags[i] |= kSheetLost;
        }
    for (size_t k = 0; k < texts.size(); ++k)
        for (const std::string& q : QuotedIn(texts[k]))
            if (named[q] >= 0) {
                c.warningSheets[k] = named[q];
                break;
            }
}

long long PeakKiB(int who) {
    struct rusage usage {};
    // Peak resident size as getrusage reports it; 0 when the call fails. RUSAGE_CHILDREN covers
    // only terminated children that were waited for.
    return getrusage(who, &usage) == 0 ? static_cast<long long>(usage.ru_maxrss) : 0;
}

}  // namespace

// stage_ stays empty until Stage names one, so nothing is timed before the first Stage call.
JobReport::JobReport(std::string page, std::string mosaic, std::string form) : stageStart_(Clock::now()) {
    content_.page = std::move(page);
    content_.mosaic = std::move(mosaic);
    content_.form = std::move(form);
    KeepWarnings(kReportWarnings);
}

void JobReport::EndStage() {
    // An empty name means no stage is open; clearing it after recording makes a second call record
    // nothing.
    if (stage_.empty()) return;
    content_.stages.push_back({stage_, std::chrono::duration<double>(Clock::now() - stageStart_).count()});
    stage_.clear();
}

void JobReport::Stage(const std::string& name) {
    EndStage();
    stage_ = name;
    stageStart_ = Clock::now();
}

void JobReport::TakeSheets(std::vector<uint8_t> flags, std::string crs, std::string unit) {
    content_.flags = std::move(flags);
    content_.crs = std::move(crs);
    content_.unit = std::move(unit);
}

void JobReport::TakeSources(const std::vector<Source>* sources) {
    content_.sources = sources;
    // Resizing keeps the bits TakeSheets set and gives later sheets 0; only the written bit is
    // added here.
    content_.flags.resize(sources->size(), 0);
    for (size_t i = 0; i < sources->size(); ++i)
        if ((*sources)[i].written) content_.flags[i] |= kSheetWritten;
}

void JobReport::TakeOutput(const OutputDescription& output) {
    content_.output = output;
    // A zero width or height means the output was never sized; then no sheet is measured and no
    // map is made.
    content_.outputKnown = output.width > 0 && output.height > 0;
    if (!content_.outputKnown || content_.sources == nullptr) return;
    const std::vector<Source>& sources = *content_.sources;
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        if (s.palette == 1) content_.flags[i] |= kSheetPalette;
        // A sheet without a valid footprint gets no cut or idle flag, though its palette flag is
        // already set.
        if (!s.footprint.valid) continue;
        const Coverage c = MeasureCoverage(s.footprint, output.width, output.height);
        if (c.Partial()) content_.flags[i] |= kSheetCut;
        if (ContributesNothing(s, c, output.rasterToMeters, output.width, output.height))
            content_.flags[i] |= kSheetIdle;
    }
    // The map gets the same QuickLookFor size as the quick-look made in StartComposing.
    content_.map = MapSheets(sources, output.rasterToMeters, QuickLookFor(output.width, output.height));
}

QuickLook& JobReport::StartComposing(const std::string& stage, int processes) {
    Stage(stage);
    content_.composingStage = stage;
    content_.processes = processes;
    // Replaces any earlier quick-look, sized from the output TakeOutput stored.
    content_.quickLook = std::make_unique<QuickLook>(
        QuickLookFor(content_.output.width, content_.output.height), content_.output.samples);
    return *content_.quickLook;
}

void JobReport::NoQuickLook(const std::string& why) {
    // The first reason given is kept; later ones are dropped.
    if (content_.quickLookNote.empty()) content_.quickLookNote = why;
}

Status JobReport::Write(const Status& outcome) {
    EndStage();
    // Taken only now, so that every stage's warnings, the bands' included, are on the page.
    content_.warnings = Kept();
    if (!outcome.ok()) {
        content_.failure = outcome.message();
        // Rows of a job that failed are no picture of its mosaic.
        content_.quickLook.reset();
    }
    // Even a successful job can leave rows of the quick-look unfilled; it is then dropped, with
    // this note unless an earlier one was given.
    if (content_.quickLook && !content_.quickLook->Complete()) {
        NoQuickLook("not every row of the quick-look was composed");
        content_.quickLook.reset();
    }
    // Runs once warnings and flags are settled; without sources borrowed every warning stays
    // unlinked.
    LinkWarnings(content_);
    content_.peakKiB = PeakKiB(RUSAGE_SELF);
    content_.peakChildKiB = PeakKiB(RUSAGE_CHILDREN);
    const Status written = WriteTextFile(content_.page, RenderReportPage(content_));
    if (!written.ok())
        return Status::IoError("cannot write the report " + Quoted(content_.page) + ": " + written.message());
    return Status::Ok();
}

}  // namespace quilvane::host
