// Writes a synthetic aerial-like raw row file (rows of width x samples bytes,
// samples interleaved) for the ostrevo benchmark, and optionally a PPM/PGM of
// the very same bytes for OpenJPEG's own opj_compress.
//
//   ostrevo_bench_raw <width> <height> <samples 1|3> <raw path> [<ppm path>]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Smooth terrain from tables (cheap per pixel), hard-edged fields, and a
// little noise; bands strongly correlated like real imagery.
void FillRow(std::vector<uint8_t>& row, uint32_t y, uint32_t samples, const std::vector<int>& columnWave,
             uint32_t& noise) {
    const uint32_t width = static_cast<uint32_t>(columnWave.size());
    const int rowWave = static_cast<int>(50.0 * std::sin(y * 0.011) + 20.0 * std::cos(y * 0.0017));
    for (uint32_t x = 0; x < width; ++x) {
        const int field = ((x / 173 + y / 131) % 4) * 18;
        noise = noise * 1664525u + 1013904223u;
        const int jitter = static_cast<int>((noise >> 24) % 17) - 8;
        const int base = 96 + columnWave[x] + rowWave + field + jitter;
        for (uint32_t s = 0; s < samples; ++s) {
            const int value = base + static_cast<int>(s) * 12 - ((noise >> (8 + 4 * s)) & 3);
            row[size_t{x} * samples + s] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s width height samples raw [ppm]\n", argv[0]);
        return 2;
    }
    const uint32_t width = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const uint32_t height = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const uint32_t samples = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    if (width == 0 || height == 0 || (samples != 1 && samples != 3)) {
        std::fprintf(stderr, "width and height must be positive, samples 1 or 3\n");
        return 2;
    }
    File raw(std::fopen(argv[4], "wb"));
    File ppm(argc > 5 ? std::fopen(argv[5], "wb") : nullptr);
    if (!raw || (argc > 5 && !ppm)) {
        std::fprintf(stderr, "cannot create the output files\n");
        return 1;
    }
    if (ppm) std::fprintf(ppm.get(), "%s\n%u %u\n255\n", samples == 3 ? "P6" : "P5", width, height);

    std::vector<int> columnWave(width);
    for (uint32_t x = 0; x < width; ++x) {
        columnWave[x] = static_cast<int>(45.0 * std::sin(x * 0.007) + 15.0 * std::sin(x * 0.05));
    }
    std::vector<uint8_t> row(size_t{width} * samples);
    uint32_t noise = 2024;
    for (uint32_t y = 0; y < height; ++y) {
        FillRow(row, y, samples, columnWave, noise);
        if (std::fwrite(row.data(), 1, row.size(), raw.get()) != row.size() ||
            (ppm && std::fwrite(row.data(), 1, row.size(), ppm.get()) != row.size())) {
            std::fprintf(stderr, "write failed\n");
            return 1;
        }
    }
    return 0;
}
