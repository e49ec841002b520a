#include "jp2/jp2_bands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/interrupt.h"
#include "base/paths.h"
#include "ncs_ecw/jp2_band_assembly.h"
#include "ncs_ecw/jp2_strip_encoder.h"
#include "ncs_ecw/tile_layout.h"

namespace quilvane::host {
namespace {

// What ostrevo asks of the layer, for the whole image or one band of it.
Jp2EncodeSettings OstrevoSettings(int width, int height, int samples) {
    Jp2EncodeSettings s;
    s.width = uint32_t(width);
    s.height = uint32_t(height);
    s.bands = uint32_t(samples);
    s.rgb = samples != 1;
    s.targetRatio = 10.0f;
    s.blockWidth = 64;
    s.blockHeight = 64;
    return s;
}

}  // namespace

Jp2BandPlan PlanJp2Bands(int width, int height, int samples, int bandRows) {
    Jp2BandPlan plan;
    plan.width = width;
    plan.height = height;
    plan.samples = samples;
    plan.tileSize = int(ChooseTileLayout(uint32_t(width), uint32_t(height), uint32_t(samples)).tileSize);
    const int rows = std::max(plan.tileSize, bandRows / plan.tileSize * plan.tileSize);
    for (int first = 0; first < height; first += rows)
        plan.bands.push_back({first, std::min(height, first + rows)});
    return plan;
}

std::string Jp2BandFile(const std::string& folder, int first) {
    return JoinPath(folder, "band-" + std::to_string(first) + ".j2k");
}

Jp2BandWriter::Jp2BandWriter() = default;

Jp2BandWriter::~Jp2BandWriter() {
    encoder_.reset();
    if (file_) std::fclose(file_);
}

Status Jp2BandWriter::Fail(const std::string& what) {
    const std::string reason =
        encoder_ && !encoder_->Error().empty() ? encoder_->Error() : std::strerror(errno);
    return Status::IoError("cannot " + what + " " + Quoted(path_) + ": " + reason);
}

Status Jp2BandWriter::Start(const std::string& path, int width, int height, int samples, Jp2Rows rows,
                            int threads) {
    path_ = path;
    width_ = width;
    samples_ = samples;
    rows_ = rows.end - rows.first;
    file_ = std::fopen(path.c_str(), "wbe");
    if (!file_) return Fail("create");
    Jp2EncodeSettings s = OstrevoSettings(width, rows_, samples);
    s.fullHeight = uint32_t(height);
    s.firstRow = uint32_t(rows.first);
    s.codestreamOnly = true;
    s.threads = threads;
    encoder_ = std::make_unique<Jp2StripEncoder>();
    if (!encoder_->Start(file_, s)) return Fail("start coding");
    return Status::Ok();
}

Status Jp2BandWriter::Take(const uint8_t* row) {
    if (taken_ >= rows_) return Status::Ok();
    const uint32_t tile = encoder_->Layout().tileSize;
    const uint32_t strip = uint32_t(taken_) / tile, within = uint32_t(taken_) % tile;
    // The layer wants each band of samples apart.
    for (int b = 0; b < samples_; ++b) {
        uint8_t* to = encoder_->StripRow(0, uint32_t(b), within);
        for (int x = 0; x < width_; ++x) to[x] = row[size_t(x) * size_t(samples_) + size_t(b)];
    }
    ++taken_;
    if (within + 1 == encoder_->StripHeight(strip)) {
        if (InterruptSignal() != 0) return Status::Interrupted("interrupted");
        if (!encoder_->WriteStrip(strip, 0)) return Fail("code a row of tiles into");
    }
    return Status::Ok();
}

Status Jp2BandWriter::Finish() {
    if (taken_ != rows_)
        return Status::IoError(Quoted(path_) + ": " + std::to_string(taken_) + " of its " +
                               std::to_string(rows_) + " rows");
    if (!encoder_->Finish()) return Fail("finish");
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) return Fail("finish");
    return Status::Ok();
}

Status MakeBlankJp2Band(const Jp2BandPlan& plan, Jp2Rows band, const std::string& folder, uint8_t value) {
    Jp2BandWriter writer;
    Status step =
        writer.Start(Jp2BandFile(folder, band.first), plan.width, plan.height, plan.samples, band, 0);
    const std::vector<uint8_t> row(size_t(plan.width) * size_t(plan.samples), value);
    for (int y = band.first; step.ok() && y < band.end; ++y) step = writer.Take(row.data());
    return step.ok() ? writer.Finish() : step;
}

Status AssembleJp2Bands(const Jp2BandPlan& plan, const std::string& folder, const std::string& output) {
    std::vector<std::string> files;
    for (const Jp2Rows& band : plan.bands) files.push_back(Jp2BandFile(folder, band.first));
    std::string why;
    if (!AssembleJp2FromBands(output, OstrevoSettings(plan.width, plan.height, plan.samples), files, &why))
        return Status::IoError("cannot write the JPEG 2000 image " + Quoted(output) + ": " + why);
    return Status::Ok();
}

}  // namespace quilvane::host
