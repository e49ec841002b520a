// Files for tests of quilvane-mosaic: scratch directories, the generated
// sample data, and small TIFFs of any sample layout.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "process.h"

namespace quilvane_host_test {

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A new empty directory under /tmp, or "" when none can be made.
inline std::string MakeScratchDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : "";
}

inline void RemoveTree(const std::string& dir) {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

struct SampleData {
    std::string dir;
    std::string outputTable;
    std::vector<std::string> sources;  // in composing order
};

// Runs the sample-data generator into `dir` (RGB unless `grey`).
inline bool MakeSampleData(const std::string& generator, const std::string& dir, bool grey,
                           SampleData* data) {
    std::vector<std::string> args;
    if (grey) args.push_back("--grey");
    args.push_back(dir);
    const std::string scratch = dir.substr(0, dir.rfind('/'));
    if (RunProcess(generator, args, scratch).exitCode != 0) return false;
    data->dir = dir;
    data->outputTable = dir + "/output.txt";
    data->sources.clear();
    std::ifstream list(dir + "/sources.lst");
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) data->sources.push_back(dir + "/" + line);
    return !data->sources.empty();
}

struct TiffSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    uint16_t samples = 1;
    uint16_t bits = 8;
    bool palette = false;  // a grey-ramp colour map with reversed entries
};

// One strip per row; value(column, row, sample) gives each sample (its low
// bits when `bits` is below 8, as whole bytes per sample otherwise).
inline bool WriteTestTiff(const std::string& path, const TiffSpec& spec,
                          const std::function<uint8_t(uint32_t, uint32_t, uint16_t)>& value) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    uint16_t photometric = spec.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    std::vector<uint16_t> map(size_t(1) << spec.bits);
    if (spec.palette) {
        photometric = PHOTOMETRIC_PALETTE;
        for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>((map.size() - 1 - i) * 257);
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    const size_t bytesPerSample = spec.bits <= 8 ? 1 : spec.bits / 8;
    std::vector<uint8_t> row(size_t(spec.width) * spec.samples * bytesPerSample);
    bool ok = true;
    for (uint32_t r = 0; r < spec.height && ok; ++r) {
        for (uint32_t c = 0; c < spec.width; ++c)
            for (uint16_t s = 0; s < spec.samples; ++s)
                row[(size_t(c) * spec.samples + s) * bytesPerSample] = value(c, r, s);
        ok = TIFFWriteScanline(t, row.data(), r, 0) == 1;
    }
    TIFFClose(t);
    return ok;
}

}  // namespace quilvane_host_test
