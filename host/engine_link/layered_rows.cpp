#include "engine_link/layered_rows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <queue>
#include <utility>

#include "base/interrupt.h"
#include "base/paths.h"
#include "base/wording.h"
#include "base/write_all.h"
#include "engine_link/engine_mapping.h"
#include "engine_link/row_assembly.h"
#include "engine_link/scratch_rows.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {
namespace {

// The output rows the engine composes into one scratch file at a time.
constexpr long long kChunkBytes = 4LL << 20;

// One source's run of an output row, and the layer line that holds it.
struct Run {
    uint32_t source = 0;
    int first = 0, last = -1;
    uint32_t layer = 0;
};

// A chunk of rows as layers: each row's runs in table order, and the number
// of layer lines the engine wrote for it.
struct LayeredChunk {
    std::vector<Run> runs;
    std::vector<size_t> firstRun;  // row k's runs: firstRun[k] .. firstRun[k + 1] - 1
    std::vector<uint32_t> layers;  // row k's lines
};

// Gives each of `n` runs a layer such that no two runs of a layer share a
// pixel, in as few layers as the row's overlaps need: the runs in order of
// their first column, each into the layer that ended earliest, when it
// ended before it. Returns the number of layers.
uint32_t AssignLayers(Run* runs, size_t n) {
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0U);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return runs[a].first < runs[b].first; });
    using End = std::pair<int, uint32_t>;  // last column, layer
    std::priority_queue<End, std::vector<End>, std::greater<End>> ends;
    uint32_t layers = 0;
    for (const uint32_t i : order) {
        if (!ends.empty() && ends.top().first < runs[i].first) {
            runs[i].layer = ends.top().second;
            ends.pop();
        } else {
            runs[i].layer = layers++;
        }
        ends.push({runs[i].last, runs[i].layer});
    }
    return layers;
}

// The reason a write or close of the engine's raw row file failed, where the
// system gave one.
std::string ScratchReason() { return errno == 0 ? "" : std::string(": ") + std::strerror(errno); }

// Composes the layer lines of the rows of `chunk` into the engine's open raw
// row file, row after row, and notes in `plan` which run went where. Stops
// after the row that brings the lines to kChunkBytes, so that many sheets
// over each other do not make a large file: `plan.layers` has an entry per
// row composed.
Status ComposeLayers(RowAssembler& assembler, const std::vector<Source>& sources,
                     const OutputDescription& output, RowBand chunk, const std::string& path,
                     LayeredChunk& plan) {
    const long long rowBytes = static_cast<long long>(output.width) * output.samples;
    long long lineBytes = 0;
    for (int row = chunk.first; row < chunk.end && lineBytes < kChunkBytes; ++row) {
        if (InterruptSignal() != 0)
            return Status::Interrupted("interrupted at row " + std::to_string(row) + "; " + Quoted(path) +
                                       " removed");
        const size_t start = plan.runs.size();
        plan.firstRun.push_back(start);
        for (const uint32_t i : assembler.SourcesOf(row)) {
            const Source& source = sources[i];
            Run run;
            run.source = i;
            if (source.width != 0 && source.height != 0 &&
                EngineCoveredRun(source, output.rasterToMeters, row, output.width, &run.first, &run.last))
                plan.runs.push_back(run);
        }
        const uint32_t layers = AssignLayers(plan.runs.data() + start, plan.runs.size() - start);
        plan.layers.push_back(layers);
        for (uint32_t layer = 0; layer < layers; ++layer) {
            assembler.StartLine();
            for (size_t k = start; k < plan.runs.size(); ++k)
                if (plan.runs[k].layer == layer) assembler.Add(plan.runs[k].source, row);
            errno = 0;
            if (TiffDumpCurLine(output.width) != 1)
                return Status::IoError("cannot write row " + std::to_string(row) +
                                       " into a temporary raw row file under TMPDIR" + ScratchReason());
        }
        lineBytes += rowBytes * layers;
        // A sheet lost while composing gave its layer nothing: what lies
        // below it keeps its place, as when the engine composes alone.
        for (size_t k = start; k < plan.runs.size(); ++k)
            if (TiffGetImageWidth(sources[plan.runs[k].source].index) == 0)
                plan.runs[k].last = plan.runs[k].first - 1;
    }
    plan.firstRun.push_back(plan.runs.size());
    return Status::Ok();
}

// Whether the pixel at `pixel` has every sample equal to `empty`'s; the
// sample count is a constant where the compiler can unroll it (kAnySamples:
// `samples`).
constexpr int kAnySamples = 0;
template <int kSamples>
bool IsEmpty(const uint8_t* pixel, const uint8_t* empty, size_t samples) {
    const size_t n = kSamples == kAnySamples ? samples : size_t(kSamples);
    for (size_t s = 0; s < n; ++s)
        if (pixel[s] != empty[s]) return false;
    return true;
}

// Copies bytes from .. to of `line` into `out` but for the pixels that are
// `empty`, a stretch of pixels with data at a time (a collar leaves long ones).
template <int kSamples>
void CopyButEmpty(const uint8_t* line, const uint8_t* empty, size_t samples, size_t from, size_t to,
                  uint8_t* out) {
    size_t p = from;
    while (p < to) {
        while (p < to && IsEmpty<kSamples>(line + p, empty, samples)) p += samples;
        size_t q = p;
        while (q < to && !IsEmpty<kSamples>(line + q, empty, samples)) q += samples;
        std::memcpy(out + p, line + p, q - p);
        p = q;
    }
}

// Lays row k's runs over `out` in table order from its layer lines, leaving
// out the pixels equal to their source's nodata (`nodata`: `samples` values
// per source, where `hasNodata`).
void MergeRow(const LayeredChunk& plan, size_t k, const uint8_t* lines, size_t rowBytes, int samples,
              const std::vector<uint8_t>& nodata, const std::vector<bool>& hasNodata, uint8_t* out) {
    const size_t spp = size_t(samples);
    for (size_t r = plan.firstRun[k]; r < plan.firstRun[k + 1]; ++r) {
        const Run& run = plan.runs[r];
        const uint8_t* line = lines + size_t(run.layer) * rowBytes;
        const size_t from = size_t(run.first) * spp, to = size_t(run.last + 1) * spp;
        if (!hasNodata[run.source]) {
            std::memcpy(out + from, line + from, to - from);
            continue;
        }
        const uint8_t* empty = nodata.data() + size_t(run.source) * spp;
        if (spp == 1)
            CopyButEmpty<1>(line, empty, spp, from, to, out);
        else if (spp == 3)
            CopyButEmpty<3>(line, empty, spp, from, to, out);
        else
            CopyButEmpty<kAnySamples>(line, empty, spp, from, to, out);
    }
}

}  // namespace

bool NodataRule::NeedsLayers(const std::vector<Source>& sources) const {
    if (fill || from == From::kGiven) return true;
    if (from == From::kNone) return false;
    return std::any_of(sources.begin(), sources.end(), [](const Source& s) { return s.nodata >= 0; });
}

Status NodataRule::Check(int samples) const {
    if (from == From::kGiven && given.size() != 1 && given.size() != size_t(samples))
        return Status::InvalidArgument("--srcnodata gives " + Counted(int(given.size()), "value") +
                                       "; the sources have " + Counted(samples, "sample") +
                                       " per pixel (give one value, or one per sample)");
    return Status::Ok();
}

std::vector<uint8_t> NodataRule::NodataOf(const Source& source, int samples) const {
    if (from == From::kGiven)
        return given.size() == 1 ? std::vector<uint8_t>(size_t(samples), given[0]) : given;
    if (from == From::kDeclared && source.nodata >= 0)
        return std::vector<uint8_t>(size_t(samples), uint8_t(source.nodata));
    return {};
}

Status ComposeLayeredRows(EngineSession& engine, const std::vector<Source>& sources,
                          const OutputDescription& output, RowBand rows, const NodataRule& rule,
                          bool insertRuns, int target, long long at, const std::string& path,
                          const std::function<Status(RowBand written)>& written) {
    const Status fits = rule.Check(output.samples);
    if (!fits.ok()) return fits;
    const size_t spp = size_t(output.samples), rowBytes = size_t(output.width) * spp;
    std::vector<uint8_t> nodata(sources.size() * spp, 0);
    std::vector<bool> hasNodata(sources.size(), false);
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::vector<uint8_t> values = rule.NodataOf(sources[i], output.samples);
        if (values.empty()) continue;
        hasNodata[i] = true;
        std::copy(values.begin(), values.end(), nodata.begin() + long(i * spp));
    }
    RowAssembler assembler(sources, output.rasterToMeters, output.width, insertRuns);
    const int chunkRows = int(std::max<long long>(1, kChunkBytes / static_cast<long long>(rowBytes)));
    std::vector<uint8_t> lines, out;
    for (int first = rows.first; first < rows.end;) {
        std::string why;
        const UniqueFd scratch = OpenScratchRows(engine, &why);
        if (!scratch) return Status::IoError(why);
        LayeredChunk plan;
        const Status composed = ComposeLayers(assembler, sources, output,
                                              {first, std::min(rows.end, first + chunkRows)}, path, plan);
        errno = 0;
        const bool closed = engine.CloseRawRowFile();
        if (!composed.ok()) return composed;
        if (!closed)
            return Status::IoError("cannot finish a temporary raw row file under TMPDIR" + ScratchReason());
        const RowBand chunk{first, first + int(plan.layers.size())};
        first = chunk.end;

        out.assign(rowBytes * size_t(chunk.end - chunk.first), rule.fill.value_or(255));
        long long read = 0;
        for (size_t k = 0; k < plan.layers.size(); ++k) {
            const size_t bytes = rowBytes * plan.layers[k];
            lines.resize(bytes);
            if (bytes != 0 && !ReadAllAt(scratch.Get(), lines.data(), bytes, read))
                return Status::IoError("cannot read back the layers of row " +
                                       std::to_string(chunk.first + int(k)) + ": " +
                                       (errno == 0 ? std::string("they ended early") : std::strerror(errno)));
            read += static_cast<long long>(bytes);
            MergeRow(plan, k, lines.data(), rowBytes, output.samples, nodata, hasNodata,
                     out.data() + k * rowBytes);
        }
        if (!WriteAll(target, out.data(), out.size(),
                      at + static_cast<long long>(chunk.first - rows.first) * (long long)rowBytes))
            return Status::IoError("cannot write row " + std::to_string(chunk.first) + " of " + Quoted(path) +
                                   ": " + std::strerror(errno));
        if (written) {
            const Status told = written(chunk);
            if (!told.ok()) return told;
        }
    }
    return Status::Ok();
}

}  // namespace quilvane::host
