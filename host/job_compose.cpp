#include "job_compose.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "bands/band_plan.h"
#include "bands/tiff_frame.h"
#include "base/paths.h"
#include "base/progress_bar.h"
#include "base/wording.h"
#include "engine_link/coverage_check.h"
#include "engine_link/engine_fits.h"
#include "engine_link/engine_session.h"
#include "engine_link/layered_rows.h"
#include "engine_link/lost_sources.h"
#include "engine_link/opened_images.h"
#include "engine_link/output_size.h"
#include "engine_link/report.h"
#include "engine_link/row_loop.h"
#include "report/written_rows.h"

namespace quilvane::host {
namespace {

// A classic TIFF, as the engine and lindorra write it, addresses 4 GiB; keep
// room for its header and strip tables.
constexpr unsigned long long kMaxTiffBytes = (1ULL << 32) - (64ULL << 20);

// Uncompressed outputs from this size on are announced with their size.
constexpr unsigned long long kLargeOutputBytes = 2000000000ULL;

int ProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 1 ? static_cast<int>(std::min(n, 256L)) : 1;
}

// The forms whose mosaic is a TIFF of the engine's profile.
bool TiffForm(OutputForm form) { return form == OutputForm::EngineTiff || form == OutputForm::Lindorra; }

unsigned long long Bytes(const OutputDescription& output) {
    return static_cast<unsigned long long>(output.width) * static_cast<unsigned long long>(output.height) *
           static_cast<unsigned long long>(output.samples);
}

// The engine's tables and images, and the samples it took; the images the
// engine refused are named with the reason.
Status OpenSources(const ComposePlan& plan, EngineSession& engine, std::vector<Source>& sources,
                   OutputDescription& output) {
    const Result<int> samples = engine.Open(output.table, sources);
    if (!samples.ok()) return samples.status();
    output.samples = *samples;
    const Status images = CheckOpenedImages(sources, output.samples);
    if (!images.ok()) return images;
    if (TiffForm(plan.form) && output.samples != 1 && output.samples != 3 && !plan.mosaic.empty())
        return Status::Unsupported("the sources have " + Counted(output.samples, "sample") +
                                   " per pixel; a TIFF mosaic needs 1 (grey) or 3 (RGB)" +
                                   ConversionHint(sources.front().Image(), 0));
    return Status::Ok();
}

Status SizeOutput(const ComposePlan& plan, const JobTables& tables, const std::vector<Source>& sources,
                  bool invertible, OutputDescription& output) {
    if (tables.gridChosen) {
        output.width = tables.grid.width;
        output.height = tables.grid.height;
    } else if (plan.autoSize) {
        const Status sized =
            invertible ? AutoSize(sources, output.rasterToMeters, &output.width, &output.height)
                       : Status::InvalidData("the output table's transform cannot be inverted; give --size");
        // A report or dump alone does not need an output size.
        if (!sized.ok() && !plan.mosaic.empty()) return sized;
    } else {
        output.width = plan.width;
        output.height = plan.height;
    }
    return Status::Ok();
}

// What can be known to fail, or to be worth a word, before a row is composed.
Status CheckOutput(const ComposePlan& plan, const std::vector<Source>& sources, bool invertible,
                   const OutputDescription& output) {
    // Before anything is reported or composed, in one process as in bands.
    const Status nodataFits = plan.nodata.Check(output.samples);
    if (!nodataFits.ok()) return nodataFits;
    if (TiffForm(plan.form) && !plan.mosaic.empty() && Bytes(output) > kMaxTiffBytes)
        return Status::Unsupported("a " + std::to_string(output.width) + " x " +
                                   std::to_string(output.height) +
                                   " mosaic does not fit a TIFF (4 GiB); use -f cog, -f ostrevo or -f raw");
    if (plan.band && plan.band->endRow > output.height)
        return Status::InvalidArgument(
            "rows " + std::to_string(plan.band->firstRow) + ":" + std::to_string(plan.band->endRow) +
            " lie past the output, which has " + std::to_string(output.height) + " rows");
    // A band sees only its own sources; the whole job has judged coverage.
    if (!plan.mosaic.empty() && invertible && !plan.band)
        return CheckCoverage(sources, output.rasterToMeters, output.width, output.height);
    return Status::Ok();
}

// --write-tables, --dump and --report: what the engine and the host know
// before composing, each when asked.
Status KeepDumpAndReport(const ComposePlan& plan, const JobTables& tables, const std::string& inputTable,
                         EngineSession& engine, const std::vector<Source>& sources,
                         const OutputDescription& output) {
    if (!plan.keepTablesIn.empty()) {
        std::vector<std::string> inputFiles{inputTable};
        for (const Source& s : sources) {
            inputFiles.push_back(s.table);
            inputFiles.push_back(s.Image());
        }
        const Status kept = WriteKeptTables(plan.keepTablesIn, tables, inputFiles);
        if (!kept.ok()) return kept;
    }
    if (!plan.dump.empty()) {
        const Status dumped = engine.Dump(plan.dump);
        if (!dumped.ok()) return dumped;
    }
    if (plan.report) {
        PrintReport(stdout, output, sources, plan.nodata);
        std::fflush(stdout);
    }
    return Status::Ok();
}

void AnnounceLargeOutput(const ComposePlan& plan, unsigned long long bytes) {
    // A COG made in bands has no raw rows to announce.
    if (plan.quiet || plan.form == OutputForm::Ostrevo || plan.cogBands || bytes < kLargeOutputBytes) return;
    std::fprintf(
        stderr,
        "quilvane-mosaic: writing %.1f GB uncompressed%s; -f cog or -f ostrevo for a compressed mosaic\n",
        static_cast<double>(bytes) / 1e9,
        plan.form == OutputForm::Lindorra ? " (twice that while lindorra converts)"
        : plan.form == OutputForm::Cog    ? " (raw rows for the COG, removed once it is written)"
                                          : "");
}

// The report's quick-look, read from the rows as the engine writes them to
// plan.composed: the engine's TIFF holds them as one strip from its frame's
// data offset on, a raw row file from its start.
std::unique_ptr<WrittenRows> QuickLookRows(const ComposePlan& plan, const OutputDescription& output,
                                           JobReport& report) {
    QuickLook& look = report.StartComposing("composing", 1);
    long long offset = 0;
    if (plan.form == OutputForm::EngineTiff) {
        const Result<TiffFrame> frame =
            EngineTiffFrame(uint32_t(output.width), uint32_t(output.height), uint16_t(output.samples));
        if (!frame.ok()) {
            report.NoQuickLook(frame.status().message());
            return nullptr;
        }
        offset = static_cast<long long>(frame->dataOffset);
    }
    return std::make_unique<WrittenRows>(plan.composed, offset,
                                         static_cast<long long>(output.width) * output.samples, look);
}

// Every row of the mosaic composed in layers in this process, and written by
// the host into plan.composed: the engine's TIFF as its frame around the
// rows (as the bands write it), or the raw row file. `rows` hears 0 once the
// file exists, then the rows in place so far after each chunk.
Status ComposeLayeredHere(const ComposePlan& plan, EngineSession& engine, const std::vector<Source>& sources,
                          const OutputDescription& output, PartialFile& partial,
                          const std::function<void(int done)>& rows) {
    const bool toTiff = plan.form == OutputForm::EngineTiff;
    TiffFrame frame;
    if (toTiff) {
        Result<TiffFrame> planned =
            EngineTiffFrame(uint32_t(output.width), uint32_t(output.height), uint16_t(output.samples));
        if (!planned.ok()) return planned.status().Prefixed("cannot lay out " + Quoted(plan.composed) + ": ");
        frame = std::move(*planned);
    }
    UniqueFd file(::open(plan.composed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file) return Status::IoError("cannot create " + Quoted(plan.composed) + ": " + std::strerror(errno));
    partial.Arm();
    rows(0);
    const Status composed = ComposeLayeredRows(
        engine, sources, output, {0, output.height}, plan.nodata, plan.insertRuns, file.Get(),
        static_cast<long long>(frame.dataOffset), plan.composed, [&](RowBand chunk) {
            rows(chunk.end);
            return Status::Ok();
        });
    if (!composed.ok()) return composed;
    if (toTiff && !WriteFrame(file.Get(), frame))
        return Status::IoError("cannot write the TIFF header and directory of " + Quoted(plan.composed) +
                               ": " + std::strerror(errno));
    if (file.Close() != 0)
        return Status::IoError("cannot finish " + Quoted(plan.composed) + ": " + std::strerror(errno));
    return Status::Ok();
}

// Every row of the mosaic written by the engine in this process, into
// plan.composed; `rows` hears 0 once the file exists, then each row handed
// to the engine.
Status ComposeRowsHere(const ComposePlan& plan, EngineSession& engine, const std::vector<Source>& sources,
                       const OutputDescription& output, PartialFile& partial,
                       const std::function<void(int done)>& rows) {
    const bool toTiff = plan.form == OutputForm::EngineTiff;
    const Status created = toTiff ? engine.CreateTiff(plan.composed, output.width, output.height)
                                  : engine.CreateRawRowFile(plan.composed, "raw row file");
    if (!created.ok()) return created;
    partial.Arm();
    rows(0);
    const Status composed = ComposeRows(sources, output.rasterToMeters, output.width, {0, output.height},
                                        plan.insertRuns, toTiff, plan.composed, rows);
    if (!composed.ok()) return composed;
    if (toTiff) {
        engine.CloseTiff();
    } else if (!engine.CloseRawRowFile()) {
        return Status::IoError("cannot finish raw row file " + Quoted(plan.composed));
    }
    return Status::Ok();
}

// Every row of the mosaic composed in this process, into plan.composed; in
// layers where nodata or a fill value asks for them.
Status ComposeHere(const ComposePlan& plan, EngineSession& engine, const std::vector<Source>& sources,
                   const OutputDescription& output, PartialFile& partial, JobReport* report) {
    std::unique_ptr<WrittenRows> quickLook;
    bool fileMade = false;
    ProgressBar progress(output.height, !plan.quiet, "Composing");
    const auto rows = [&](int done) {
        // The quick-look reads the rows back from the file, once it exists.
        if (!fileMade && report) quickLook = QuickLookRows(plan, output, *report);
        fileMade = true;
        progress.Update(done);
        if (quickLook) quickLook->Catch(done);
    };
    const Status composed = plan.nodata.NeedsLayers(sources)
                                ? ComposeLayeredHere(plan, engine, sources, output, partial, rows)
                                : ComposeRowsHere(plan, engine, sources, output, partial, rows);
    progress.Finish();
    if (!composed.ok()) return composed;
    ReportLostSources(sources);
    if (quickLook) {
        quickLook->Finish();
        if (!quickLook->Problem().empty()) report->NoQuickLook(quickLook->Problem());
    }
    return Status::Ok();
}

}  // namespace

Result<Composition> ComposeWithEngine(const ComposePlan& plan, const JobTables& tables,
                                      const std::string& inputTable, std::vector<Source>& sources,
                                      OutputDescription output, PartialFile& partial, JobReport* report) {
    EngineSession engine;
    Status step = OpenSources(plan, engine, sources, output);
    if (!step.ok()) return step;
    const bool invertible = PlaceSources(output, sources);
    step = SizeOutput(plan, tables, sources, invertible, output);
    // The page shows the sheets placed even when the checks then fail.
    if (step.ok() && report && invertible) report->TakeOutput(output);
    if (step.ok()) step = CheckOutput(plan, sources, invertible, output);
    if (step.ok()) step = KeepDumpAndReport(plan, tables, inputTable, engine, sources, output);
    if (!step.ok()) return step;

    Composition done;
    // The side files carry the grid as asked; the engine's fit of its table
    // gives it back to the last bits, and its snapping takes care of those.
    done.placement = tables.gridChosen ? tables.grid.rasterToMap : output.rasterToMeters;
    if (plan.band) {
        const Status composed = ComposeBand(*plan.band, engine, sources, output);
        if (!composed.ok()) return composed;
        ReportLostSources(sources);
    } else if (!plan.mosaic.empty()) {
        const unsigned long long bytes = Bytes(output);
        AnnounceLargeOutput(plan, bytes);
        const BandWork work = plan.cogBands    ? BandWork::kCogTiles
                              : !plan.jp2Bands ? BandWork::kRows
                              : plan.jp2Fast   ? BandWork::kJp2Fast
                                               : BandWork::kJp2Classic;
        done.jobs = plan.jobs > 0 ? plan.jobs : (bytes >= BandsPayFromBytes(work) ? ProcessorCount() : 1);
        // A driver's --jobs counts its workers' cores, not this machine's;
        // a job too small for bands still finishes on every core.
        done.finishThreads = std::min(plan.jobs > 0 ? plan.jobs : ProcessorCount(), ProcessorCount());
        // The bands open their own sources, once this engine let go of them.
        if (plan.externalBands || plan.cogBands || (done.jobs > 1 && output.height > 1)) {
            done.next = NextStep::kBands;
        } else {
            const Status composed = ComposeHere(plan, engine, sources, output, partial, report);
            if (!composed.ok()) return composed;
            done.next = NextStep::kFinish;
        }
    }
    done.output = std::move(output);
    return done;
}

}  // namespace quilvane::host
