// pnm_psnr DECODED.pnm RAW WIDTH HEIGHT SAMPLES MIN_DB
// Compares a decoded image (binary PGM or PPM, 8-bit, as opj_decompress
// writes them) with the raw rows it was made from: the size and the number
// of bands must match, and every band's PSNR must reach MIN_DB.
// Exit status 0 when they do, 1 when not, 2 on bad arguments.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Pnm {
    unsigned width = 0, height = 0, bands = 0;
    std::string samples;
};

// "P5"/"P6", white space, width, height, maxval 255, one white-space byte, samples.
bool ParsePnm(const std::string& bytes, Pnm& image) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return false;
    image.bands = bytes[1] == '5' ? 1 : 3;
    size_t at = 2;
    unsigned values[3];
    for (unsigned& v : values) {
        while (at < bytes.size() &&
               (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        }
        size_t end = at;
        while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
        if (end == at || end - at > 9) return false;
        v = unsigned(std::stoul(bytes.substr(at, end - at)));
        at = end;
    }
    if (values[2] != 255 || at >= bytes.size()) return false;
    image.width = values[0];
    image.height = values[1];
    image.samples = bytes.substr(at + 1);
    return image.samples.size() == size_t(image.width) * image.height * image.bands;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: pnm_psnr DECODED.pnm RAW WIDTH HEIGHT SAMPLES MIN_DB\n");
        return 2;
    }
    const unsigned width = unsigned(std::atoi(argv[3])), height = unsigned(std::atoi(argv[4])),
                   samples = unsigned(std::atoi(argv[5]));
    const double minDb = std::atof(argv[6]);
    Pnm image;
    if (!ParsePnm(ReadAll(argv[1]), image)) {
        std::printf("FAIL: %s is not an 8-bit binary PGM or PPM\n", argv[1]);
        return 1;
    }
    const std::string raw = ReadAll(argv[2]);
    std::printf("decoded %ux%u, %u bands; expected %ux%u, %u bands\n", image.width, image.height, image.bands,
                width, height, samples);
    if (image.width != width || image.height != height || image.bands != samples ||
        raw.size() != size_t(width) * height * samples) {
        std::printf("FAIL: size or bands differ (raw rows: %zu bytes)\n", raw.size());
        return 1;
    }
    bool ok = true;
    for (unsigned b = 0; b < samples; ++b) {
        double sum = 0.0;
        for (size_t i = b; i < raw.size(); i += samples) {
            const double d = double(static_cast<unsigned char>(image.samples[i])) -
                             double(static_cast<unsigned char>(raw[i]));
            sum += d * d;
        }
        const double mse = sum / (double(width) * height);
        const double psnr = mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
        std::printf("band %u: PSNR %.2f dB (at least %.1f)\n", b, psnr, minDb);
        ok = ok && psnr >= minDb;
    }
    std::printf("%s\n", ok ? "ok" : "FAIL: quality below the bound");
    return ok ? 0 : 1;
}
