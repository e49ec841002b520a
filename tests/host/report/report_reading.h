// Reading a report page the way a test can trust: its inline images decoded
// by GDAL from their base64 (decoded here, apart from the code under test),
// and what lies between markers of the page.
// For test code, one thread at a time.
#pragma once

#include <cpl_vsi.h>
#include <gdal_utils.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/gdal_images.h"
#include "support/temp_dir.h"

namespace quilvane::test {

// RFC 4648 base64, padding included; empty on a character outside it.
inline std::string DecodeBase64(const std::string& text) {
    std::string out;
    uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return "";
        bits = bits << 6 | uint32_t(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += char((bits >> held) & 0xFF);
        }
    }
    return out;
}

// The text between `start` (its end) and the next `end` after it, from
// `from`; empty when either is missing.
inline std::string Between(const std::string& page, const std::string& start, const std::string& end,
                           size_t from = 0) {
    const size_t a = page.find(start, from);
    if (a == std::string::npos) return "";
    const size_t b = page.find(end, a + start.size());
    return b == std::string::npos ? "" : page.substr(a + start.size(), b - a - start.size());
}

// A PNG (or any image GDAL reads) from its bytes.
inline GdalImage DecodeImage(const std::string& bytes) {
    static int serial = 0;
    const std::string name = "/vsimem/quilvane-test-" + std::to_string(++serial) + ".png";
    VSILFILE* file =
        VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                             vsi_l_offset(bytes.size()), FALSE);
    if (file == nullptr) return GdalImage();
    VSIFCloseL(file);
    GdalImage image = ReadWithGdal(name);
    VSIUnlink(name.c_str());
    return image;
}

// The inline PNG of the page's <image id="ID">, decoded; not readable when
// there is none.
inline GdalImage PageImage(const std::string& page, const std::string& id) {
    const std::string data = Between(page, "<image id=\"" + id + "\" href=\"data:image/png;base64,", "\"");
    return data.empty() ? GdalImage() : DecodeImage(DecodeBase64(data));
}

// What gdal_translate -outsize W H -r nearest makes of `source`, its bands
// interleaved by pixel; empty when GDAL cannot.
inline std::vector<uint8_t> GdalNearest(GDALDatasetH source, int width, int height) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    const char* argv[] = {"-of", "MEM", "-outsize", w.c_str(), h.c_str(), "-r", "nearest", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(argv), nullptr);
    GDALDatasetH reduced = GDALTranslate("", source, options, nullptr);
    GDALTranslateOptionsFree(options);
    if (reduced == nullptr) return {};
    const int bands = GDALGetRasterCount(reduced);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * size_t(bands));
    const CPLErr read = GDALDatasetRasterIO(reduced, GF_Read, 0, 0, width, height, pixels.data(), width,
                                            height, GDT_Byte, bands, nullptr, bands, width * bands, 1);
    GDALClose(reduced);
    return read == CE_None ? pixels : std::vector<uint8_t>();
}

inline std::vector<uint8_t> GdalNearest(const std::string& path, int width, int height) {
    RegisterGdal();
    GDALDatasetH source = GDALOpen(path.c_str(), GA_ReadOnly);
    if (source == nullptr) return {};
    std::vector<uint8_t> pixels = GdalNearest(source, width, height);
    GDALClose(source);
    return pixels;
}

// How often `needle` occurs in `text`.
inline size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

}  // namespace quilvane::test
