// Helpers for the compression layer tests: deterministic test pictures and a
// JP2 decoder built on OpenJPEG. Directories and files: tests/support.
// For test code, one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quilvane::test {

// A picture with smooth shapes, hard edges and a little noise, so the encoder
// has real work to do and rate control uses its budget. Interleaved samples.
std::vector<uint8_t> MakePicture(uint32_t width, uint32_t height, uint32_t bands);

// A natural-looking picture: value noise over many scales (a 1/f spectrum,
// like aerial photographs), bands correlated as in colour imagery.
std::vector<uint8_t> MakeTerrain(uint32_t width, uint32_t height, uint32_t bands, uint32_t seed = 1);

struct DecodedImage {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bands = 0;
    int colorSpace = 0;                        // OPJ_COLOR_SPACE value
    std::vector<std::vector<uint8_t>> planes;  // one width x height plane per band
};

// Decodes the JP2 file at `path` completely.
DecodedImage DecodeJp2(const std::string& path);

// How a JP2 file's code stream was coded, from its main header.
struct CodingParams {
    bool ok = false;
    uint32_t tileWidth = 0, tileHeight = 0;
    uint32_t layers = 0;
    uint32_t mct = 0;  // 1: colour transform on the first three bands
    uint32_t log2BlockWidth = 0, log2BlockHeight = 0;
    uint32_t wavelet = 0;     // 0: irreversible 9/7, 1: reversible 5/3
    uint32_t blockStyle = 0;  // code-block style; 0x40: high-throughput blocks
    uint32_t resolutions = 0;
};

CodingParams ReadCodingParams(const std::string& path);

// PSNR in dB of the decoded planes against interleaved original samples.
double Psnr(const DecodedImage& decoded, const std::vector<uint8_t>& original);

// The lowest PSNR of any band of rows [top, top + rows) (rows clipped to the
// image), so one badly coded tile row is not averaged away.
double BandPsnr(const DecodedImage& decoded, const std::vector<uint8_t>& original, uint32_t top,
                uint32_t rows);

uint64_t FileSize(const std::string& path);

}  // namespace quilvane::test
