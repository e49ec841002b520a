// A JPEG 2000 image made in bands: the mosaic's rows cut on the rows of
// tiles the compression layer chooses for the whole image; each band codes
// its tiles through the layer's classic coder into a bare code stream in a
// folder every band can reach; the job puts one JP2 together from them (the
// layer's AssembleJp2FromBands). The same settings as ostrevo's: ratio 10,
// code-blocks of 64 x 64, the colour transform for RGB. One thread per
// object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"

class Jp2StripEncoder;

namespace quilvane::host {

struct Jp2Rows {
    int first = 0, end = 0;
};

struct Jp2BandPlan {
    int width = 0, height = 0, samples = 1;
    int tileSize = 512;  // as the layer tiles the whole image
    std::vector<Jp2Rows> bands;
};

// Bands of about `bandRows` rows, rounded down to whole rows of tiles (one
// at least).
Jp2BandPlan PlanJp2Bands(int width, int height, int samples, int bandRows);

// The code stream of the band starting at row `first`, in `folder`.
std::string Jp2BandFile(const std::string& folder, int first);

// Codes one band: its rows go in one at a time, samples interleaved.
class Jp2BandWriter {
public:
    Jp2BandWriter();
    ~Jp2BandWriter();
    Jp2BandWriter(const Jp2BandWriter&) = delete;
    Jp2BandWriter& operator=(const Jp2BandWriter&) = delete;

    // Starts the band `rows` of an image of `width` x `height` x `samples`
    // into `path`, the coder on `threads` threads of its own (0: this one).
    Status Start(const std::string& path, int width, int height, int samples, Jp2Rows rows, int threads);
    Status Take(const uint8_t* row);
    // Ends the code stream and closes the file; fails if a row is missing.
    Status Finish();

private:
    Status Fail(const std::string& what);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<Jp2StripEncoder> encoder_;
    int width_ = 0, samples_ = 1, rows_ = 0, taken_ = 0;
};

// A band no source reaches, made here: every sample `value`.
Status MakeBlankJp2Band(const Jp2BandPlan& plan, Jp2Rows band, const std::string& folder, uint8_t value);

// Once every band made its code stream in `folder`: the JP2 at `output`.
Status AssembleJp2Bands(const Jp2BandPlan& plan, const std::string& folder, const std::string& output);

}  // namespace quilvane::host
