// PSNR in dB of a decoded image against the raw row file it was made from:
// the decoded file holds planes one after another (as opj_decompress writes
// .raw), the raw row file interleaved samples. Streams both files.
//
//   ostrevo_bench_psnr <raw row file> <decoded planes> <samples>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s raw decoded samples\n", argv[0]);
        return 2;
    }
    const int samples = std::atoi(argv[3]);
    if (samples < 1) return 2;
    File raw(std::fopen(argv[1], "rb"));
    std::vector<File> planes;
    for (int s = 0; s < samples; ++s) planes.emplace_back(std::fopen(argv[2], "rb"));
    if (!raw || !planes[0]) {
        std::fprintf(stderr, "cannot open the files\n");
        return 1;
    }
    std::fseek(raw.get(), 0, SEEK_END);
    const long total = std::ftell(raw.get());
    std::fseek(raw.get(), 0, SEEK_SET);
    const long plane = total / samples;
    for (int s = 0; s < samples; ++s) std::fseek(planes[s].get(), plane * s, SEEK_SET);

    const size_t pixels = 1 << 16;
    std::vector<uint8_t> in(pixels * samples), out(pixels);
    double squared = 0;
    for (long done = 0; done < plane;) {
        const size_t n = static_cast<size_t>(std::min<long>(pixels, plane - done));
        if (std::fread(in.data(), 1, n * samples, raw.get()) != n * samples) return 1;
        for (int s = 0; s < samples; ++s) {
            if (std::fread(out.data(), 1, n, planes[s].get()) != n) return 1;
            for (size_t i = 0; i < n; ++i) {
                const double d = double(in[i * samples + s]) - out[i];
                squared += d * d;
            }
        }
        done += static_cast<long>(n);
    }
    const double mse = squared / double(total);
    std::printf("%.2f\n", mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse));
    return 0;
}
