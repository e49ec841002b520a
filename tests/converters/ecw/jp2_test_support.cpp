/*
 * Builds fixed test pictures and reads JP2 files back through OpenJPEG for the tests to compare.
 * MakePicture and MakeTerrain fill interleaved samples from fixed linear congruential noise, so
 * the same arguments give the same bytes. OpenJp2 reads a file's main header into a Jp2Reader,
 * whose handles hold the stream, codec and image. DecodeJp2 goes on from there to decode every
 * band into its own plane, while ReadCodingParams reads only the header's coding info. Psnr and
 * BandPsnr measure decoded planes against the interleaved originals, and FileSize gives the sizes
 * behind the compression ratios.
 */
#include "jp2_test_support.h"

#include <openjpeg.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "ncs_ecw/opj_handles.h"

namespace quilvane::test {

std::vector<uint8_t> MakePicture(uint32_t width, uint32_t height, uint32_t bands) {
    // The size is widened to size_t before multiplying, so the product is not taken in 32 bits.
    std::vector<uint8_t> samples(size_t{width} * height * bands);
    uint32_t noise = 12345;
    size_t i = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const double wave = 60.0 * std::sin(x * 0.05) * std::cos(y * 0.03);
            // Flat steps of 0, 40 or 80 over cells 37 wide and 23 high give hard edges; for
            // example x=40, y=30 gives (1+1)%3=2, so 80.
            const double block = ((x / 37 + y / 23) % 3) * 40.0;
            for (uint32_t b = 0; b < bands; ++b) {
                noise = noise * 1103515245u + 12345u;
                // Takes the upper bits of the generator state: (noise>>16)%17 is 0..16, so the
                // jitter is -8..8.
                const double jitter = static_cast<double>((noise >> 16) % 17) - 8.0;
                const double value = 90.0 + wave + block + 10.0 * b + jitter;
                // The sum can leave 0..255: at most 90+60+80+8 is 238 before the band offset, so
                // band 2 can reach 258. It is clamped before the cast.
                samples[i++] = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, value)));
            }
        }
    }
    return samples;
}

std::vector<uint8_t> MakeTerrain(uint32_t width, uint32_t height, uint32_t bands, uint32_t seed) {
    // Octaves of smoothly interpolated lattice noise, each half the size and
    // amplitude of the one before.
    auto lattice = [seed](int64_t x, int64_t y, int octave) {
        // Unsigned arithmetic: the hash is meant to wrap around.
        uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                     static_cast<uint32_t>(octave) * 2147483647u + seed * 97u;
        h = (h ^ (h >> 13)) * 1274126177u;
        // Mixes the bits and maps the low 16 to a lattice value in [-0.5, 0.5].
        return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0 - 0.5;
    };
    std::vector<double> value(size_t{width} * height, 0.0);
    double amplitude = 160.0;
    // Cells of 256, 128, ... 2 pixels, with amplitudes 160, 88, 48.4, ...; the smaller octaves add
    // fine detail at lower weight.
    for (int octave = 0; octave < 8; ++octave, amplitude *= 0.55) {
        const double cell = 256.0 / double(1 << octave);
        for (uint32_t y = 0; y < height; ++y) {
            const double fy = y / cell;
            const int64_t y0 = static_cast<int64_t>(fy);
            const double ty = fy - double(y0);
            // Smoothstep of the fraction, so the slope is zero at lattice points and cell edges
            // show no creases.
            const double sy = ty * ty * (3 - 2 * ty);
            for (uint32_t x = 0; x < width; ++x) {
                const double fx = x / cell;
                const int64_t x0 = static_cast<int64_t>(fx);
                const double tx = fx - double(x0);
                const double sx = tx * tx * (3 - 2 * tx);
                // Blends the four lattice corners of the cell, first along x and then along y.
                const double top = lattice(x0, y0, octave) * (1 - sx) + lattice(x0 + 1, y0, octave) * sx;
                const double bottom =
                    lattice(x0, y0 + 1, octave) * (1 - sx) + lattice(x0 + 1, y0 + 1, octave) * sx;
                value[size_t{y} * width + x] += amplitude * (top * (1 - sy) + bottom * sy);
            }
        }
    }
    std::vector<uint8_t> samples(size_t{width} * height * bands);
    uint32_t noise = seed;
    for (size_t p = 0; p < value.size(); ++p) {
        for (uint32_t b = 0; b < bands; ++b) {
            noise = noise * 1103515245u + 12345u;
            // Every band shares one noise field: band b scales it by 1-0.15b and adds 12b, so the
            // bands stay correlated. A little noise of -3..3 per sample is added before clamping.
            const double v = 120.0 + value[p] * (1.0 - 0.15 * b) + 12.0 * b + double((noise >> 16) % 7) - 3.0;
            samples[p * bands + b] = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, v)));
        }
    }
    return samples;
}

namespace {

// Drops OpenJPEG's messages, so a failure shows only as a false return.
void Quiet(const char*, void*) {}

// A JP2 file opened for decoding, its main header read.
struct Jp2Reader {
    OpjStream stream;
    OpjCodec codec;
    OpjImage image;
};

bool OpenJp2(const std::string& path, Jp2Reader& reader) {
    reader.stream.reset(opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE));
    reader.codec.reset(opj_create_decompress(OPJ_CODEC_JP2));
    // Either handle is null if the file cannot be opened or the codec cannot be made.
    if (!reader.stream || !reader.codec) return false;
    opj_set_error_handler(reader.codec.get(), Quiet, nullptr);
    opj_set_warning_handler(reader.codec.get(), Quiet, nullptr);
    opj_set_info_handler(reader.codec.get(), Quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(reader.codec.get(), &params)) return false;
    opj_image_t* raw = nullptr;
    // Reads only the main header; the image has its size here but no samples until opj_decode.
    if (!opj_read_header(reader.stream.get(), reader.codec.get(), &raw)) return false;
    reader.image.reset(raw);
    return true;
}

}  // namespace

DecodedImage DecodeJp2(const std::string& path) {
    DecodedImage result;
    Jp2Reader jp2;
    if (!OpenJp2(path, jp2)) return result;
    const OpjCodec& codec = jp2.codec;
    const OpjStream& stream = jp2.stream;
    const OpjImage& image = jp2.image;
    // Both the decode and the end of decompression must succeed, or ok stays false.
    if (!opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get())) {
        return result;
    }
    result.width = image->x1 - image->x0;
    result.height = image->y1 - image->y0;
    result.bands = image->numcomps;
    result.colorSpace = image->color_space;
    for (uint32_t b = 0; b < image->numcomps; ++b) {
        const opj_image_comp_t& comp = image->comps[b];
        // A component of another size or without data stops here and leaves ok false.
        if (comp.w != result.width || comp.h != result.height || comp.data == nullptr) return result;
        std::vector<uint8_t> plane(size_t{comp.w} * comp.h);
        for (size_t i = 0; i < plane.size(); ++i) {
            // Clamps OpenJPEG's int samples to 0..255.
            plane[i] = static_cast<uint8_t>(std::min(255, std::max(0, comp.data[i])));
        }
        result.planes.push_back(std::move(plane));
    }
    result.ok = true;
    return result;
}

CodingParams ReadCodingParams(const std::string& path) {
    CodingParams result;
    Jp2Reader jp2;
    if (!OpenJp2(path, jp2)) return result;
    const OpjCodec& codec = jp2.codec;
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get());
    if (info == nullptr) return result;
    // The default tile's coding style stands for all tiles; the first component's values are read,
    // and ok is set only when that info exists.
    const opj_tile_info_v2_t& tile = info->m_default_tile_info;
    if (tile.tccp_info != nullptr) {
        result.tileWidth = info->tdx;
        result.tileHeight = info->tdy;
        result.layers = tile.numlayers;
        result.mct = tile.mct;
        result.log2BlockWidth = tile.tccp_info[0].cblkw;
        result.log2BlockHeight = tile.tccp_info[0].cblkh;
        result.wavelet = tile.tccp_info[0].qmfbid;
        result.blockStyle = tile.tccp_info[0].cblksty;
        result.resolutions = tile.tccp_info[0].numresolutions;
        result.ok = true;
    }
    opj_destroy_cstr_info(&info);
    return result;
}

double Psnr(const DecodedImage& decoded, const std::vector<uint8_t>& original) {
    double squared = 0.0;
    const size_t pixels = size_t{decoded.width} * decoded.height;
    for (size_t p = 0; p < pixels; ++p) {
        for (uint32_t b = 0; b < decoded.bands; ++b) {
            const double d = double(decoded.planes[b][p]) - original[p * decoded.bands + b];
            squared += d * d;
        }
    }
    const double mse = squared / (double(pixels) * decoded.bands);
    // A perfect match returns 99 dB in place of an infinite value.
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

double BandPsnr(const DecodedImage& decoded, const std::vector<uint8_t>& original, uint32_t top,
                uint32_t rows) {
    double worst = 99.0;
    // Clips to the image in 64 bits, so top + rows cannot wrap: height 1030, top 1024, rows 512
    // gives end 1030.
    const uint32_t end = std::min<uint64_t>(decoded.height, uint64_t{top} + rows);
    for (uint32_t b = 0; b < decoded.bands; ++b) {
        double squared = 0.0;
        size_t count = 0;
        for (uint32_t y = top; y < end; ++y) {
            for (uint32_t x = 0; x < decoded.width; ++x) {
                const size_t p = size_t{y} * decoded.width + x;
                const double d = double(decoded.planes[b][p]) - original[p * decoded.bands + b];
                squared += d * d;
                ++count;
            }
        }
        // A band with no rows or no error does not lower the result, so 99 stays when nothing
        // differs.
        if (count == 0 || squared == 0.0) continue;
        worst = std::min(worst, 10.0 * std::log10(255.0 * 255.0 * double(count) / squared));
    }
    return worst;
}

uint64_t FileSize(const std::string& path) {
    struct stat info {};
    // Gives 0 when stat fails, so a missing file reads as empty.
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

}  // namespace quilvane::test
