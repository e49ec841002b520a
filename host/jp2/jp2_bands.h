// A JPEG 2000 image made in bands: the mosaic's rows cut on the rows of
// tiles the compression layer chooses for the whole image; each band codes
// its tiles through the layer's classic coder (or, with --fast, its
// high-throughput one) into a bare code stream in a folder every band can
// reach; the job puts one JP2 together from them (the layer's
// AssembleJp2FromBands). The same settings as ostrevo's: ratio 10,
// code-blocks of 64 x 64, the colour transform for RGB. Each band of the
// high-throughput coder steers its own quantisation to the ratio. One thread
// per object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"

class StripEncoder;

namespace quilvane::host {

struct Jp2Rows {
    int first = 0, end = 0;
};

struct Jp2BandPlan {
    int width = 0, height = 0, samples = 1;
    bool fast = false;     // the high-throughput coder
    int tileHeight = 512;  // as the coder tiles the whole image
    std::vector<Jp2Rows> bands;
};

// Whether this build has the high-throughput coder for bands.
bool FastJp2Bands();

// Bands of about `bandRows` rows, rounded down to whole rows of tiles (one
// at least).
Jp2BandPlan PlanJp2Bands(int width, int height, int samples, bool fast, int bandRows);

// The rows of a band of the high-throughput coder for `jobs` processes: one
// band each. Each band learns its quantisation step anew (its first row of
// tiles is coded twice or more) and cannot lend the bytes its plain rows
// leave to the busy rows of another, so fewer, larger bands code less and
// come closer to one process's image. A band holds one row of tiles at a
// time, whatever its height.
int FastJp2BandRows(int width, int height, int samples, int jobs);

// The code stream of the band starting at row `first`, in `folder`.
std::string Jp2BandFile(const std::string& folder, int first);

// Codes one band: its rows go in one at a time, samples interleaved.
class Jp2BandWriter {
public:
    Jp2BandWriter();
    ~Jp2BandWriter();
    Jp2BandWriter(const Jp2BandWriter&) = delete;
    Jp2BandWriter& operator=(const Jp2BandWriter&) = delete;

    // Starts the band `rows` of the image `plan` describes into `path`, the
    // coder on `threads` threads of its own (0: this one).
    Status Start(const std::string& path, const Jp2BandPlan& plan, Jp2Rows rows, int threads);
    Status Take(const uint8_t* row);
    // Ends the code stream and closes the file; fails if a row is missing.
    Status Finish();

private:
    Status Fail(const std::string& what);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<StripEncoder> encoder_;
    int width_ = 0, samples_ = 1, rows_ = 0, taken_ = 0;
    uint32_t strip_ = 0, stripTaken_ = 0;  // the strip being filled, and its rows so far
};

// A band no source reaches, made here: every sample `value`.
Status MakeBlankJp2Band(const Jp2BandPlan& plan, Jp2Rows band, const std::string& folder, uint8_t value);

// Once every band made its code stream in `folder`: the JP2 at `output`.
Status AssembleJp2Bands(const Jp2BandPlan& plan, const std::string& folder, const std::string& output);

}  // namespace quilvane::host
