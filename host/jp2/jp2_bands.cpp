/*
 * Makes a JPEG 2000 mosaic in bands. PlanJp2Bands cuts the height on the coder's tile rows. Each
 * band runs one Jp2BandWriter through Start, one Take per row, then Finish, and writes a bare code
 * stream at the path Jp2BandFile gives. MakeBlankJp2Band fills the bands no source reaches.
 * AssembleJp2Bands then joins the streams, in band order, into one JP2. OstrevoSettings supplies
 * the same coding settings to the band writers and to the assembly.
 */
#include "jp2/jp2_bands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/interrupt.h"
#include "base/paths.h"
#include "ncs_ecw/ht_geometry.h"
#include "ncs_ecw/jp2_band_assembly.h"
#include "ncs_ecw/jp2_strip_encoder.h"
#include "ncs_ecw/tile_layout.h"
#ifdef QUILVANE_HAVE_OPENJPH
#include "ncs_ecw/ht_strip_encoder.h"
#endif

namespace quilvane::host {
namespace {

// What ostrevo asks of the layer, for the whole image or one band of it.
Jp2EncodeSettings OstrevoSettings(int width, int height, int samples) {
    Jp2EncodeSettings s;
    s.width = uint32_t(width);
    s.height = uint32_t(height);
    s.bands = uint32_t(samples);
    // Any sample count other than one is coded as RGB, which turns on the colour transform.
    s.rgb = samples != 1;
    s.targetRatio = 10.0f;
    s.blockWidth = 64;
    s.blockHeight = 64;
    return s;
}

}  // namespace

bool FastJp2Bands() {
#ifdef QUILVANE_HAVE_OPENJPH
    return true;
#else
    return false;
#endif
}

Jp2BandPlan PlanJp2Bands(int width, int height, int samples, bool fast, int bandRows) {
    Jp2BandPlan plan;
    plan.width = width;
    plan.height = height;
    plan.samples = samples;
    plan.fast = fast;
    const uint32_t w = uint32_t(width), h = uint32_t(height), n = uint32_t(samples);
    // The tile height comes from the whole image's size, so band cuts fall on the same tile rows
    // as the assembled image.
    plan.tileHeight = int(fast ? ChooseHtGeometry(w, h, n).tileHeight : ChooseTileLayout(w, h, n).tileSize);
    // A worked case: with tileHeight 512 and bandRows 1300, bands are 1024 rows; with bandRows 300
    // they are 512. For height 2500 and 1024-row bands, the bands are 0-1024, 1024-2048 and
    // 2048-2500.
    const int rows = std::max(plan.tileHeight, bandRows / plan.tileHeight * plan.tileHeight);
    for (int first = 0; first < height; first += rows)
        plan.bands.push_back({first, std::min(height, first + rows)});
    return plan;
}

int FastJp2BandRows(int width, int height, int samples, int jobs) {
    const long long tile = ChooseHtGeometry(uint32_t(width), uint32_t(height), uint32_t(samples)).tileHeight;
    // jobs below one count as one. A worked case: height 5000, 4 jobs and tile 1024 give perJob
    // 1250, which rounds up to 2048. That makes three bands for four processes.
    const long long perJob = (height + std::max(jobs, 1) - 1LL) / std::max(jobs, 1);
    return int(std::min<long long>(height, (perJob + tile - 1) / tile * tile));
}

std::string Jp2BandFile(const std::string& folder, int first) {
    return JoinPath(folder, "band-" + std::to_string(first) + ".j2k");
}

Jp2BandWriter::Jp2BandWriter() = default;

Jp2BandWriter::~Jp2BandWriter() {
    // The encoder is reset first, because it was started on file_ and must be gone before that
    // file closes.
    encoder_.reset();
    if (file_) std::fclose(file_);
}

Status Jp2BandWriter::Fail(const std::string& what) {
    const std::string reason =
        encoder_ && !encoder_->Error().empty() ? encoder_->Error() : std::strerror(errno);
    return Status::IoError("cannot " + what + " " + Quoted(path_) + ": " + reason);
}

Status Jp2BandWriter::Start(const std::string& path, const Jp2BandPlan& plan, Jp2Rows rows, int threads) {
    path_ = path;
    width_ = plan.width;
    samples_ = plan.samples;
    rows_ = rows.end - rows.first;
    // This check comes before fopen, so a build without the coder creates no file.
    if (plan.fast && !FastJp2Bands())
        return Status::InvalidArgument("cannot code " + Quoted(path) +
                                       ": this build has no high-throughput coder (--fast)");
    // The "e" mode flag is glibc's close-on-exec request.
    file_ = std::fopen(path.c_str(), "wbe");
    if (!file_) return Fail("create");
    // The settings cover only this band's rows, and fullHeight and firstRow place it in the image.
    // codestreamOnly leaves the JP2 boxes to the assembly.
    Jp2EncodeSettings s = OstrevoSettings(plan.width, rows_, plan.samples);
    s.fullHeight = uint32_t(plan.height);
    s.firstRow = uint32_t(rows.first);
    s.codestreamOnly = true;
    s.threads = threads;
#ifdef QUILVANE_HAVE_OPENJPH
    if (plan.fast)
        encoder_ = std::make_unique<HtStripEncoder>();
    else
#endif
        encoder_ = std::make_unique<Jp2StripEncoder>();
    if (!encoder_->Start(file_, s)) return Fail("start coding");
    return Status::Ok();
}

Status Jp2BandWriter::Take(const uint8_t* row) {
    // Rows past the band's count are ignored without error.
    if (taken_ >= rows_) return Status::Ok();
    // The layer wants each band of samples apart.
    for (int b = 0; b < samples_; ++b) {
        uint8_t* to = encoder_->StripRow(0, uint32_t(b), stripTaken_);
        // Sample b of pixel x sits at x*samples+b. For example, with three samples, x=2 and b=1
        // read byte 7.
        for (int x = 0; x < width_; ++x) to[x] = row[size_t(x) * size_t(samples_) + size_t(b)];
    }
    ++taken_;
    if (++stripTaken_ == encoder_->StripHeight(strip_)) {
        // Interrupts are checked once per strip, only before it is coded.
        if (InterruptSignal() != 0) return Status::Interrupted("interrupted");
        if (!encoder_->WriteStrip(strip_, 0)) return Fail("code a row of tiles into");
        ++strip_;
        stripTaken_ = 0;
    }
    return Status::Ok();
}

Status Jp2BandWriter::Finish() {
    if (taken_ != rows_)
        return Status::IoError(Quoted(path_) + ": " + std::to_string(taken_) + " of its " +
                               std::to_string(rows_) + " rows");
    if (!encoder_->Finish()) return Fail("finish");
    std::FILE* file = file_;
    // file_ is cleared before fclose, so the destructor never closes it a second time, even when
    // fclose fails.
    file_ = nullptr;
    if (std::fclose(file) != 0) return Fail("finish");
    return Status::Ok();
}

Status MakeBlankJp2Band(const Jp2BandPlan& plan, Jp2Rows band, const std::string& folder, uint8_t value) {
    Jp2BandWriter writer;
    // With zero threads, the coder runs on this thread.
    Status step = writer.Start(Jp2BandFile(folder, band.first), plan, band, 0);
    const std::vector<uint8_t> row(size_t(plan.width) * size_t(plan.samples), value);
    for (int y = band.first; step.ok() && y < band.end; ++y) step = writer.Take(row.data());
    return step.ok() ? writer.Finish() : step;
}

Status AssembleJp2Bands(const Jp2BandPlan& plan, const std::string& folder, const std::string& output) {
    std::vector<std::string> files;
    // The names match the ones the band writers used, listed top to bottom as plan.bands orders
    // them.
    for (const Jp2Rows& band : plan.bands) files.push_back(Jp2BandFile(folder, band.first));
    std::string why;
    if (!AssembleJp2FromBands(output, OstrevoSettings(plan.width, plan.height, plan.samples), files, &why))
        return Status::IoError("cannot write the JPEG 2000 image " + Quoted(output) + ": " + why);
    return Status::Ok();
}

}  // namespace quilvane::host
