#include "mosaic_job.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bands/band_rows.h"
#include "bands/band_runner.h"
#include "base/file_reason.h"
#include "base/interrupt.h"
#include "base/paths.h"
#include "base/progress_bar.h"
#include "base/warnings.h"
#include "common/concurrent_for.h"
#include "common/control_point_file.h"
#include "common/source_image_check.h"
#include "convert/conversion.h"
#include "convert/converter_run.h"
#include "convert/output_check.h"
#include "engine_link/engine_mapping.h"
#include "engine_link/engine_session.h"
#include "engine_link/report.h"
#include "engine_link/row_loop.h"
#include "engine_link/source.h"
#include "geo/aux_xml.h"
#include "geo/cog_output.h"
#include "geo/overviews.h"
#include "geo/world_file.h"
#include "geometry/affine.h"
#include "geometry/coverage.h"
#include "geometry/footprint.h"
#include "inputs/job_inputs.h"
#include "inputs/job_tables.h"
#include "inputs/table_check.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {
namespace {

// Same bound as an explicit size; an auto size beyond it means a table is off.
constexpr double kMaxSide = 1000000;
// A classic TIFF, as the engine and lindorra write it, addresses 4 GiB; keep
// room for its header and strip tables.
constexpr unsigned long long kMaxTiffBytes = (1ULL << 32) - (64ULL << 20);

// Uncompressed outputs from this size on are announced with their size.
constexpr unsigned long long kLargeOutputBytes = 2000000000ULL;

// Below this size a mosaic takes one process unless --jobs says otherwise:
// starting band processes would cost more than it saves.
constexpr unsigned long long kBandedFromBytes = 16ULL << 20;

int ProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 1 ? static_cast<int>(std::min(n, 256L)) : 1;
}

// Reads a table with the engine's own reader, so that the report and the
// footprints show exactly the points the engine fits.
Result<std::vector<ControlPoint>> ReadTable(const std::string& path) {
    return CheckTable(path, ReadControlPointFile(path));
}

const char* ConverterName(OutputForm form) { return form == OutputForm::Lindorra ? "lindorra" : "ostrevo"; }

std::string ConverterPath(const Options& o) {
    std::string dir = o.converterDir.empty() ? ProgramDirectory() : o.converterDir;
    if (dir.empty()) dir = ".";
#if defined(_WIN32)
    return JoinPath(dir, std::string(ConverterName(o.form)) + ".exe");
#else
    return JoinPath(dir, ConverterName(o.form));
#endif
}

// The footprints' corners give the size up to rounding: a far edge on a whole
// column (a sheet on the output's grid) can come out a hair past it, which
// would add an empty column, or a hair short. The engine's own mapping
// decides whether the last column (row) is taken, one step either way.
int Settle(int estimate, const std::function<bool(int)>& taken) {
    if (estimate > 1 && !taken(estimate - 1)) return estimate - 1;
    if (taken(estimate)) return estimate + 1;
    return estimate;
}

// The bounding box of every footprint, from column and row 0.
Status AutoSize(const std::vector<Source>& sources, const Affine& outputR2m, int* width, int* height) {
    double maxX = -INFINITY, maxY = -INFINITY;
    bool settle = true;
    for (const Source& s : sources) {
        if (!s.footprint.valid)
            return Status::InvalidData("cannot place source table '" + s.table + "' in the output raster");
        for (int k = 0; k < 4; ++k) {
            maxX = std::max(maxX, s.footprint.x[k]);
            maxY = std::max(maxY, s.footprint.y[k]);
        }
        settle = settle && s.hasInverse;
    }
    // A pixel takes what lies at its own raster position, so column c is
    // covered while c < maxX.
    const double w = std::ceil(maxX), h = std::ceil(maxY);
    if (!(w >= 1 && h >= 1))
        return Status::InvalidData(
            "the sources lie wholly left of column 0 or above row 0 of the output raster");
    const Status beyondTheBound =
        Status::InvalidData("the sources span more than " + std::to_string(static_cast<long>(kMaxSide)) +
                            " pixels of the output raster; give --size");
    if (std::max(w, h) > kMaxSide) return beyondTheBound;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    if (!settle) return Status::Ok();
    // The last column is looked for down to the row after the estimated
    // height, which may itself be one short.
    *width = Settle(*width, [&](int column) {
        for (const Source& s : sources)
            if (EngineCoversColumn(s, outputR2m, column, *height + 1)) return true;
        return false;
    });
    *height = Settle(*height, [&](int row) {
        for (const Source& s : sources)
            if (EngineCoversRow(s, outputR2m, row, *width)) return true;
        return false;
    });
    if (std::max(*width, *height) > kMaxSide) return beyondTheBound;
    return Status::Ok();
}

// Removes a file the job made, when the job does not finish; the engine,
// which may still hold it open, lets it go first.
class PartialFile {
public:
    PartialFile(std::string path, EngineSession& engine) : path_(std::move(path)), engine_(engine) {}
    ~PartialFile() {
        if (path_.empty()) return;
        engine_.Release();
        // Only a regular file: an output named /dev/something stays alone.
        if (FileExists(path_)) std::remove(path_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    void Keep() { path_.clear(); }

private:
    std::string path_;
    EngineSession& engine_;
};

void WarnPalette(const std::string& image) {
    Warn("source image '" + image +
         "' is a palette image: its colours are not applied, the mosaic takes its index values as grey");
}

// A source the engine opened but could not open again while composing (gone,
// unreadable, or another file at its path) gave no pixels from then on: its
// area keeps what the other sources or the fill put there. Said by name.
void ReportLostSources(const std::vector<Source>& sources) {
    for (const Source& s : sources) {
        if (s.width == 0 || TiffGetImageWidth(s.index) != 0) continue;
        const std::string image = s.Image();
        std::string why = WhyCannotRead(image);
        if (why.empty()) why = "the file was replaced or changed";
        Warn("source image '" + image + "' could not be read again while composing (" + why +
             "): its pixels from then on are missing from the mosaic");
    }
}

// Writing over an input would destroy it, and with a source image also the
// mosaic being read from it.
Status RefuseOverwritingInputs(const Options& o, const std::string& outputTable,
                               const std::vector<Source>& sources) {
    std::vector<std::string> outputs{o.dumpPath, o.intoPath};
    if (!o.outputPath.empty()) {
        outputs.push_back(o.outputPath);
        outputs.push_back(WorldFilePath(o.outputPath));
        outputs.push_back(AuxXmlPath(o.outputPath));
        outputs.push_back(OverviewPath(o.outputPath));
        if (o.form != OutputForm::EngineTiff) {
            outputs.push_back(RawPathFor(o));
            outputs.push_back(JoinPath(DirName(RawPathFor(o)), "inparam.txt"));
        }
        if (o.form == OutputForm::Lindorra || o.form == OutputForm::Ostrevo)
            outputs.push_back(ConverterProductFor(o));
    }
    // Each file is looked at once, and the inputs (listed) only when an
    // output exists already: a mosaic of many sheets would otherwise pay
    // outputs x inputs.
    std::vector<std::string> inputs;
    std::vector<FileStamp> inputStamps;
    for (const std::string& out : outputs) {
        if (out.empty()) continue;
        const FileStamp made = StampOf(out);
        if (!made.exists) continue;
        if (inputs.empty()) {
            inputs.push_back(outputTable);
            for (const Source& s : sources) {
                inputs.push_back(s.table);
                inputs.push_back(s.Image());
            }
            inputStamps.resize(inputs.size());
            ForEachConcurrently(inputs.size(), FileWorkThreads(), [&](size_t k) {
                if (!inputs[k].empty()) inputStamps[k] = StampOf(inputs[k]);
            });
        }
        for (size_t k = 0; k < inputs.size(); ++k) {
            const FileStamp& i = inputStamps[k];
            if (i.exists && i.device == made.device && i.inode == made.inode)
                return Status::InvalidArgument("'" + out + "' would overwrite the input '" + inputs[k] + "'");
        }
    }
    return Status::Ok();
}

std::string CannotCreate(const std::string& what, const std::string& path) {
    const std::string why = WhyCannotCreate(path);
    return "cannot create " + what + " '" + path + "'" + (why.empty() ? "" : ": " + why);
}

std::string Percent(double fraction) {
    if (fraction < 0.0005) return "less than 0.1%";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", fraction * 100);
    return text;
}

// Whether the engine takes any pixel of `source` for the width x height
// output; rows the source cannot reach are passed over cheaply.
bool EngineTakesAnyPixel(const Source& source, const Affine& outputR2m, int width, int height) {
    for (int row = 0; row < height; ++row)
        if (EngineCoversRow(source, outputR2m, row, width)) return true;
    return false;
}

// A source partly off the output raster is cropped, one wholly off it adds
// nothing: worth a word each. No source on the raster at all would give an
// empty mosaic, which is a failure. The footprint's area only estimates; a
// source is called idle once the engine's own mapping confirms it, and one
// that cannot be placed counts as contributing: nothing is claimed that is
// not known.
Status CheckCoverage(const std::vector<Source>& sources, const Affine& outputR2m, int width, int height) {
    const std::string raster = std::to_string(width) + " x " + std::to_string(height) + " output raster";
    size_t contributing = 0;
    for (const Source& s : sources) {
        if (!s.footprint.valid) {
            ++contributing;
            continue;
        }
        const Coverage c = MeasureCoverage(s.footprint, width, height);
        if (c.None() && (!s.hasInverse || EngineTakesAnyPixel(s, outputR2m, width, height))) {
            ++contributing;
            continue;
        }
        if (c.None()) {
            Warn("source image '" + s.Image() + "' contributes nothing: it lies wholly outside the " +
                 raster);
            continue;
        }
        ++contributing;
        if (c.Partial())
            Warn(Percent(1 - c.insideFraction) + " of source image '" + s.Image() + "' lies outside the " +
                 raster + " (" + OutsideSides(c, width, height) + ")");
    }
    if (contributing == 0)
        return Status::InvalidData("no source contributes to the " + raster +
                                   ": every source lies outside it");
    return Status::Ok();
}

}  // namespace

Status RunMosaic(Options o) {
    // Ctrl-C and SIGTERM are noticed, not fatal, from the start, so that the
    // job removes what it made (its working folder included) on the way out.
    InterruptGuard guard;
    Result<JobInputs> resolved = ResolveInputs(o);
    if (!resolved.ok()) return resolved.status();
    JobInputs& inputs = *resolved;
    // The sources are in `inputs` now; a long list need not stay twice.
    std::vector<std::string>().swap(o.sourceTables);
    for (const std::string& w : inputs.warnings) Warn(w);

    // Everything the host can check before the engine starts.
    OutputDescription output;
    std::vector<Source> sources(inputs.sources.size());
    // The tables the first look did not carry (those beside images given as
    // sources, and those that warn or fail) are read a round at a time on
    // every core; every table is checked (its warnings said) in order.
    ConcurrentRounds<std::optional<Result<ControlPointTable>>> read(
        sources.size(), [&](size_t i) -> std::optional<Result<ControlPointTable>> {
            const SourceInput& in = inputs.sources[i];
            if (in.table.empty() || in.tableClean || in.tableRead) return std::nullopt;
            return ReadControlPointFile(in.table);
        });
    for (size_t i = 0; i < sources.size(); ++i) {
        std::optional<Result<ControlPointTable>>& tableRead = read.At(i);
        Source& s = sources[i];
        const std::string& image = inputs.sources[i].image;
        const std::string& table = inputs.sources[i].table;
        s.table = table;
        // Most sheets' image is their table's own: not held twice.
        if (image != ImagePathForTable(table)) s.SetImage(image);
        if (!table.empty() && !inputs.sources[i].tableClean) {
            std::unique_ptr<Result<ControlPointTable>> looked = std::move(inputs.sources[i].tableRead);
            Result<std::vector<ControlPoint>> points =
                CheckTable(table, looked ? std::move(*looked) : std::move(*tableRead));
            if (!points.ok()) return points.status();
            if (o.report) s.points = std::move(*points);
        }
        // An image that the first look opened can be read; only one it could
        // not open is asked why.
        if (inputs.sources[i].opened) continue;
        std::string why = image.empty() ? "the table's name is too short" : WhyCannotRead(image);
        if (why.empty() && !FileExists(image)) why = "not a regular file";
        if (!why.empty())
            return Status::NotFound("cannot read source image '" + image + "'" +
                                    (table.empty() ? "" : " for table '" + table + "'") + ": " + why);
    }
    if (!inputs.outputTable.empty()) {
        Result<std::vector<ControlPoint>> outputPoints =
            CheckTable(inputs.outputTable, std::move(*inputs.outputTableRead));
        if (!outputPoints.ok()) return outputPoints.status();
        output.points = std::move(*outputPoints);
    }
    const Status overwrites = RefuseOverwritingInputs(o, inputs.outputTable, sources);
    if (!overwrites.ok()) return overwrites;
    const bool converting = o.form == OutputForm::Lindorra || o.form == OutputForm::Ostrevo;
    std::string converter;
    if (!o.outputPath.empty() && converting) {
        converter = ConverterPath(o);
        if (!FileExists(converter))
            return Status::NotFound("converter '" + converter + "' not found (see --converter-dir)");
        // The image is renamed to the output afterwards; it must not replace
        // another file on the way.
        const std::string product = ConverterProductFor(o);
        if (product != o.outputPath && StampOf(product).exists)
            return Status::InvalidState("'" + product + "' exists, and " + ConverterName(o.form) +
                                        " writes its image there before it becomes '" + o.outputPath +
                                        "': move it away or choose another output name");
    }

    // Tables written from the sources' georeferencing and for the output
    // grid, in a working folder that goes when `tables` does.
    JobTables tables;
    const Status prepared = PrepareTables(o, inputs, sources, static_cast<int>(kMaxSide), &tables);
    if (!prepared.ok()) return prepared;
    output.table = tables.outputTable;
    output.origin = tables.outputOrigin;
    if (tables.gridChosen) {
        Result<std::vector<ControlPoint>> outputPoints = ReadTable(output.table);
        if (!outputPoints.ok()) return outputPoints.status();
        output.points = std::move(*outputPoints);
    }
    // The tables this job wrote.
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!inputs.sources[i].table.empty()) continue;
        Result<std::vector<ControlPoint>> points = ReadTable(sources[i].table);
        if (!points.ok()) return points.status();
        if (o.report) sources[i].points = std::move(*points);
    }
    if (InterruptSignal() != 0) return Status::IoError("interrupted before composing; nothing written");
    // Of the arguments' records only the first look at each image is still
    // needed: at archive scale the engine's records should not come on top
    // of two sets of the host's.
    std::vector<int> photometric(inputs.sources.size());
    for (size_t i = 0; i < photometric.size(); ++i) photometric[i] = inputs.sources[i].photometric;
    std::vector<SourceInput>().swap(inputs.sources);

    EngineSession engine;
    if (TiffCreateFile(output.table.c_str()) != 1)
        return Status::InvalidData("cannot read or fit output table '" + output.table + "'");
    for (Source& s : sources) {
        s.index = TiffAddTable(s.EngineTable().c_str());
        if (s.index < 0) return Status::InvalidData("cannot read or fit source table '" + s.table + "'");
    }
    if (TiffOpenAllRasters() != 1) return Status::IoError("cannot open the source images");
    output.samples = TiffGetSamplesCount();
    for (Source& s : sources) {
        s.width = TiffGetImageWidth(s.index);
        s.height = TiffGetImageHeight(s.index);
        // The engine says only that it refused the image; the same check
        // says why. An image the engine took needs no second look when its
        // header was read before (the palette warning).
        const int probed = photometric[size_t(&s - sources.data())];
        const bool accepted = s.width != 0 && s.height != 0;
        if (!accepted || probed < 0) {
            const uint16_t required = &s == &sources.front() ? 0 : uint16_t(output.samples);
            const Result<SourceImageLayout> checked = CheckSourceImageFile(s.Image(), required);
            if (!accepted)
                return Status::Unsupported("cannot read source image '" + s.Image() + "': " +
                                           (checked.ok() ? std::string("the engine could not open it")
                                                         : checked.status().message()));
            if (checked.ok() && checked->photometric == PHOTOMETRIC_PALETTE) WarnPalette(s.Image());
        } else if (probed == PHOTOMETRIC_PALETTE) {
            WarnPalette(s.Image());
        }
    }
    if (output.samples < 1)
        return Status::Unsupported("cannot read source image '" + sources.front().Image() + "'");
    if ((o.form == OutputForm::EngineTiff || o.form == OutputForm::Lindorra) && output.samples != 1 &&
        output.samples != 3 && !o.outputPath.empty())
        return Status::Unsupported("the sources have " + std::to_string(output.samples) +
                                   " samples per pixel; a TIFF mosaic needs 1 (grey) or 3 (RGB)");

    output.rasterToMeters = OutputRasterToMeters();
    output.rectified = OutputTableRectified(output.points);
    Affine outputInverse;
    const bool outputInvertible = output.rasterToMeters.Inverse(&outputInverse);
    for (Source& s : sources) {
        s.rasterToMeters = SourceRasterToMeters(s.index);
        s.hasInverse = s.rasterToMeters.Inverse(&s.metersToRaster);
        s.rectified = TiffCheckRectify(s.index) == 1;
        s.slack = FitSlack(s.index, s.rasterToMeters, s.width, s.height);
        if (outputInvertible)
            s.footprint = ComputeFootprint(outputInverse, s.rasterToMeters, s.width, s.height, s.slack);
    }
    if (tables.gridChosen) {
        output.width = tables.grid.width;
        output.height = tables.grid.height;
    } else if (o.autoSize) {
        const Status sized =
            outputInvertible
                ? AutoSize(sources, output.rasterToMeters, &output.width, &output.height)
                : Status::InvalidData("the output table's transform cannot be inverted; give --size");
        // A report or dump alone does not need an output size.
        if (!sized.ok() && !o.outputPath.empty()) return sized;
    } else {
        output.width = o.width;
        output.height = o.height;
    }
    // The side files carry the grid as asked; the engine's fit of its table
    // gives it back to the last bits, and its snapping takes care of those.
    const Affine placement = tables.gridChosen ? tables.grid.rasterToMap : output.rasterToMeters;

    const unsigned long long bytes = static_cast<unsigned long long>(output.width) *
                                     static_cast<unsigned long long>(output.height) *
                                     static_cast<unsigned long long>(output.samples);
    if ((o.form == OutputForm::EngineTiff || o.form == OutputForm::Lindorra) && !o.outputPath.empty() &&
        bytes > kMaxTiffBytes)
        return Status::Unsupported("a " + std::to_string(output.width) + " x " +
                                   std::to_string(output.height) +
                                   " mosaic does not fit a TIFF (4 GiB); use -f cog, -f ostrevo or -f raw");
    if (o.rowsGiven && o.endRow > output.height)
        return Status::InvalidArgument("rows " + std::to_string(o.firstRow) + ":" + std::to_string(o.endRow) +
                                       " lie past the output, which has " + std::to_string(output.height) +
                                       " rows");
    // A band sees only its own sources; the whole job has judged coverage.
    if (!o.outputPath.empty() && outputInvertible && !o.rowsGiven) {
        const Status covered = CheckCoverage(sources, output.rasterToMeters, output.width, output.height);
        if (!covered.ok()) return covered;
    }

    if (!o.writeTablesDir.empty()) {
        std::vector<std::string> inputFiles{inputs.outputTable};
        for (const Source& s : sources) {
            inputFiles.push_back(s.table);
            inputFiles.push_back(s.Image());
        }
        const Status kept = WriteKeptTables(o.writeTablesDir, tables, inputFiles);
        if (!kept.ok()) return kept;
    }
    if (!o.dumpPath.empty()) {
        const FileStamp before = StampOf(o.dumpPath);
        if (TiffDumpAll(o.dumpPath.c_str()) != 0) {
            // Half a dump is worse than none.
            if (StampOf(o.dumpPath) != before && FileExists(o.dumpPath)) std::remove(o.dumpPath.c_str());
            return Status::IoError(CannotCreate("the coefficient dump", o.dumpPath));
        }
    }
    if (o.report) {
        PrintReport(stdout, output, sources);
        std::fflush(stdout);
    }
    if (o.rowsGiven) {
        const Status composed = ComposeBand(o, sources, output);
        if (composed.ok()) ReportLostSources(sources);
        return composed;
    }
    if (o.outputPath.empty()) return Status::Ok();

    const bool cog = o.form == OutputForm::Cog;
    if (!o.quiet && o.form != OutputForm::Ostrevo && bytes >= kLargeOutputBytes)
        std::fprintf(stderr,
                     "quilvane-mosaic: writing %.1f GB uncompressed%s; -f ostrevo for a compressed mosaic\n",
                     static_cast<double>(bytes) / 1e9,
                     o.form == OutputForm::Lindorra ? " (twice that while lindorra converts)"
                     : cog                          ? " (raw rows for the COG, removed once it is written)"
                                                    : "");
    const bool toTiff = o.form == OutputForm::EngineTiff;
    const std::string written = toTiff ? o.outputPath : RawPathFor(o);
    const int jobs = o.jobs > 0 ? o.jobs : (bytes >= kBandedFromBytes ? ProcessorCount() : 1);
    std::optional<PartialFile> partial;
    if (o.externalBands || (jobs > 1 && output.height > 1)) {
        // The bands open their own sources.
        engine.Release();
        partial.emplace(written, engine);
        BandedJob job;
        job.program = ProgramPath();
        // The tables the engine reads here, written ones included, so that
        // every band places the sources exactly as this process does.
        job.outputTable = output.table;
        job.sources = &sources;
        job.path = written;
        job.tiff = toTiff;
        job.width = output.width;
        job.height = output.height;
        job.samples = output.samples;
        job.insertRuns = o.insertRuns;
        job.jobs = jobs;
        job.bandRows = o.bandRows;
        job.quiet = o.quiet;
        job.external = o.externalBands;
        if (job.program.empty()) return Status::IoError("cannot find this program to start its bands");
        const Status composed = ComposeInBands(job);
        if (!composed.ok()) return composed;
    } else {
        if (toTiff) {
            const bool existed = FileExists(written);
            if (TiffCreateNewRaster(written.c_str(), output.width, output.height) != 1) {
                if (!existed && FileExists(written)) std::remove(written.c_str());
                return Status::IoError(CannotCreate("output", written));
            }
        } else if (TiffCreateTmpRaster(written.c_str()) != 1) {
            return Status::IoError(CannotCreate("raw row file", written));
        }
        partial.emplace(written, engine);
        ProgressBar progress(output.height, !o.quiet);
        const Status composed =
            ComposeRows(sources, output.rasterToMeters, output.width, {0, output.height}, o.insertRuns,
                        toTiff, written, [&](int done) { progress.Update(done); });
        progress.Finish();
        if (!composed.ok()) return composed;
        ReportLostSources(sources);
        if (toTiff) {
            TiffCloseNewRaster();
        } else if (TiffCloseTmpRaster() != 0) {
            return Status::IoError("cannot finish raw row file '" + written + "'");
        }
    }
    engine.Release();

    if (toTiff) {
        const Status readBack = CheckTiff(written, output.width, output.height, output.samples);
        if (!readBack.ok()) return readBack;
    } else {
        const long long expected = static_cast<long long>(output.width) * output.height * output.samples;
        if (FileSize(written) != expected)
            return Status::IoError("raw row file '" + written + "' is incomplete");
    }

    const std::string directory = DirName(written);
    if (!toTiff && !cog) {
        const Status parameters =
            WriteParameterFile(directory, BaseName(written), output.samples, output.width, output.height);
        if (!parameters.ok()) return parameters;
    }
    if (InterruptSignal() != 0) {
        if (!toTiff && !cog) std::remove(JoinPath(directory, "inparam.txt").c_str());
        return Status::IoError("interrupted after the last row; '" + written + "' removed");
    }
    // Side files of an earlier mosaic at this name would describe the old
    // one: GDAL takes a .aux.xml over the image's own georeferencing, and an
    // .ovr for its overviews.
    if (o.form != OutputForm::Raw) {
        for (const std::string& stale : {AuxXmlPath(o.outputPath), OverviewPath(o.outputPath)})
            if (FileExists(stale)) std::remove(stale.c_str());
    }

    if (cog) {
        if (!o.quiet) std::fprintf(stderr, "Writing the COG %s\n", o.outputPath.c_str());
        CogPlan plan;
        plan.rawPath = written;
        plan.output = o.outputPath;
        plan.width = output.width;
        plan.height = output.height;
        plan.samples = output.samples;
        plan.rasterToMap = placement;
        plan.crs = inputs.crs;
        plan.creationOptions = o.creationOptions;
        plan.showProgress = !o.quiet;
        // The raw rows served only the COG, whichever way it ends.
        const Status made = WriteCog(plan);
        if (!made.ok()) return made;
        std::remove(written.c_str());
        partial->Keep();
    } else {
        partial->Keep();
    }

    if (converting) {
        if (!o.quiet) std::fprintf(stderr, "Starting %s in %s\n", ConverterName(o.form), directory.c_str());
        ConversionPlan plan;
        plan.converter = converter;
        plan.name = ConverterName(o.form);
        plan.rawPath = written;
        plan.product = ConverterProductFor(o);
        plan.output = o.outputPath;
        plan.checkTiff = o.form == OutputForm::Lindorra;
        plan.width = output.width;
        plan.height = output.height;
        plan.samples = output.samples;
        plan.quiet = o.quiet;
        if (o.fast) plan.settings.push_back("QUILVANE_JP2_CODER=HT");
        const Status converted = RunConversion(plan);
        if (!converted.ok()) return converted;
    }

    const std::string complete = "; the mosaic '" + o.outputPath + "' is complete without it";
    if (o.overviews) {
        const Status built = BuildOverviews(o.outputPath, !o.quiet);
        if (!built.ok()) return Status::IoError(built.message() + complete);
    }
    std::string world;
    const bool sideFiles = o.form != OutputForm::Raw && !cog;
    if (sideFiles) {
        world = WorldFilePath(o.outputPath);
        const Status placed = WriteWorldFile(world, placement);
        if (!placed.ok())
            return Status::IoError("cannot create world file '" + world + "': " + placed.message() +
                                   complete);
    }
    std::string aux;
    if (sideFiles && inputs.crs.Known()) {
        aux = AuxXmlPath(o.outputPath);
        const Status placed = WriteAuxXml(o.outputPath, inputs.crs, placement);
        if (!placed.ok())
            return Status::IoError("cannot create '" + aux + "' (the mosaic's CRS): " + placed.message() +
                                   complete);
    }
    if (!o.quiet) {
        std::fprintf(stderr, "Wrote %s (%d x %d pixels, %d samples per pixel)\n", o.outputPath.c_str(),
                     output.width, output.height, output.samples);
        if (!world.empty()) std::fprintf(stderr, "World file %s\n", world.c_str());
        if (!aux.empty()) std::fprintf(stderr, "CRS %s in %s\n", inputs.crs.Describe().c_str(), aux.c_str());
        if (cog && inputs.crs.Known()) std::fprintf(stderr, "CRS %s\n", inputs.crs.Describe().c_str());
        // A mosaic small enough to draw at once gets none.
        if (o.overviews && FileExists(OverviewPath(o.outputPath)))
            std::fprintf(stderr, "Overviews %s\n", OverviewPath(o.outputPath).c_str());
        if (o.form == OutputForm::Raw)
            std::fprintf(stderr, "Parameter file %s\n", JoinPath(directory, "inparam.txt").c_str());
    }
    return Status::Ok();
}

}  // namespace quilvane::host
