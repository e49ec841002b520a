/*
 * Turns COG creation options into CogSettings, sets the coding tags those settings call for on a
 * libtiff directory, and packs the settings into one comma-separated text and back.
 * ChooseCogSettings splits each NAME=VALUE, applies it through Apply and stops at the first option
 * the band-built COG cannot honour. It checks LEVEL against the codec only after every option is
 * in, so the order of COMPRESS and LEVEL does not matter. EncodeCogSettings and DecodeCogSettings
 * must keep the same eight fields in the same order.
 */
#include "cog/cog_settings.h"

#include <tiffio.h>

#include <cstdlib>
#include <sstream>

namespace quilvane::host {
namespace {

// Upper-cases ASCII letters only, whatever the C locale.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Accepts only base-10 text that strtol reads to its end, within [low, high]; on failure *value
// keeps its old value. "12x" and "" fail, and values that strtol clamps fail the range check.
bool ParseInt(const std::string& text, int low, int high, int* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < low || v > high) return false;
    *value = static_cast<int>(v);
    return true;
}

// One option applied to `s`; false when the band-built COG cannot honour it.
bool Apply(const std::string& name, const std::string& value, CogSettings& s) {
    // Keywords are compared upper-cased, so "deflate" matches "DEFLATE".
    const std::string v = Upper(value);
    if (name == "COMPRESS") {
        if (v == "NONE")
            s.compression = COMPRESSION_NONE;
        else if (v == "DEFLATE")
            s.compression = COMPRESSION_ADOBE_DEFLATE;
        else if (v == "LZW")
            s.compression = COMPRESSION_LZW;
        else if (v == "ZSTD")
            s.compression = COMPRESSION_ZSTD;
        else if (v == "LZMA")
            s.compression = COMPRESSION_LZMA;
        else
            return false;
        // A known name can still be refused when this libtiff was built without that codec.
        return TIFFIsCODECConfigured(s.compression) != 0;
    }
    // Only the widest range is checked here; ChooseCogSettings narrows it per codec once COMPRESS
    // is known.
    if (name == "LEVEL") return ParseInt(value, 1, 22, &s.level);
    if (name == "PREDICTOR") {
        if (v == "YES" || v == "ON" || v == "TRUE" || v == "STANDARD" || v == "2")
            s.predictor = 2;
        else if (v == "NO" || v == "OFF" || v == "FALSE" || v == "NONE" || v == "1")
            s.predictor = 1;
        else
            return false;
        return true;
    }
    if (name == "BLOCKSIZE") return ParseInt(value, 16, 4096, &s.blockSize) && s.blockSize % 16 == 0;
    if (name == "RESAMPLING" || name == "OVERVIEW_RESAMPLING") {
        // GDAL's driver takes OVERVIEW_RESAMPLING over RESAMPLING, in any order.
        if (name == "RESAMPLING" && s.overviewResamplingGiven) return v == "NEAREST" || v == "AVERAGE";
        s.overviewResamplingGiven = s.overviewResamplingGiven || name == "OVERVIEW_RESAMPLING";
        if (v == "NEAREST")
            s.resampling = Resampling::kNearest;
        else if (v == "AVERAGE")
            s.resampling = Resampling::kAverage;
        else
            return false;
        return true;
    }
    if (name == "OVERVIEWS") {
        if (v == "NONE")
            s.overviews = false;
        else if (v == "AUTO" || v == "IGNORE_EXISTING")
            s.overviews = true;
        else
            return false;
        return true;
    }
    if (name == "BIGTIFF") {
        if (v == "YES" || v == "NO" || v == "IF_NEEDED" || v == "IF_SAFER")
            s.bigTiff = v == "IF_SAFER" ? "IF_NEEDED" : v;
        else
            return false;
        return true;
    }
    // The bands are the threads here.
    if (name == "NUM_THREADS") return true;
    return false;
}

}  // namespace

bool SetTiffCoding(TIFF* t, const CogSettings& s, int samples) {
    if (!TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression)) return false;
    // Three samples are tagged RGB; any other count is tagged grey.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    if (s.compression != COMPRESSION_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, s.predictor);
    // With the default level of -1, every codec keeps its own default; LZW and NONE never get a
    // level tag.
    if (s.level > 0) {
        if (s.compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(t, TIFFTAG_ZIPQUALITY, s.level);
        if (s.compression == COMPRESSION_ZSTD) TIFFSetField(t, TIFFTAG_ZSTD_LEVEL, s.level);
        if (s.compression == COMPRESSION_LZMA) TIFFSetField(t, TIFFTAG_LZMAPRESET, s.level);
    }
    return true;
}

CogChoice ChooseCogSettings(const std::vector<std::string>& creationOptions, std::optional<uint8_t> nodata) {
    CogChoice choice;
    choice.settings.nodata = nodata;
    for (const std::string& option : creationOptions) {
        const size_t eq = option.find('=');
        const std::string name = Upper(option.substr(0, eq));
        // An option without '=' has an empty value, which every name rejects except NUM_THREADS.
        const std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
        if (!Apply(name, value, choice.settings)) {
            // Options after the first unsupported one are never applied.
            choice.unsupported = option;
            return choice;
        }
    }
    // A level means what the codec makes of it; LZW and no compression have none.
    const uint16_t c = choice.settings.compression;
    // DEFLATE takes 1..12, LZMA 1..9 and ZSTD the whole 1..22 that Apply allowed; any level with
    // NONE or LZW is unsupported, so COMPRESS=LZW with LEVEL=5 reports "LEVEL=5".
    if (choice.settings.level > 0 && (c == COMPRESSION_ADOBE_DEFLATE ? choice.settings.level > 12
                                      : c == COMPRESSION_LZMA        ? choice.settings.level > 9
                                                                     : c != COMPRESSION_ZSTD)) {
        choice.unsupported = "LEVEL=" + std::to_string(choice.settings.level);
    }
    return choice;
}

std::string EncodeCogSettings(const CogSettings& s) {
    // The defaults encode as "512,8,-1,2,a,1,IF_NEEDED,-"; overviewResamplingGiven is left out
    // because it only matters while the options are parsed.
    std::ostringstream out;
    out << s.blockSize << ',' << s.compression << ',' << s.level << ',' << s.predictor << ','
        << (s.resampling == Resampling::kNearest ? 'n' : 'a') << ',' << (s.overviews ? 1 : 0) << ','
        << s.bigTiff << ',' << (s.nodata ? std::to_string(*s.nodata) : std::string("-"));
    return out.str();
}

Result<CogSettings> DecodeCogSettings(const std::string& text) {
    std::vector<std::string> f;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, ',')) f.push_back(field);
    CogSettings s;
    int compression = 0, nodata = 0, overviews = 0;
    // Exactly eight fields, each in the range that encoding produces; the bigTiff field is taken
    // as written.
    const bool ok = f.size() == 8 && ParseInt(f[0], 16, 4096, &s.blockSize) &&
                    ParseInt(f[1], 1, 65535, &compression) && ParseInt(f[2], -1, 22, &s.level) &&
                    ParseInt(f[3], 1, 2, &s.predictor) && (f[4] == "n" || f[4] == "a") &&
                    ParseInt(f[5], 0, 1, &overviews) && (f[7] == "-" || ParseInt(f[7], 0, 255, &nodata));
    if (!ok) return Status::InvalidArgument("--cog-layout: not a tile layout: " + text);
    s.compression = static_cast<uint16_t>(compression);
    s.resampling = f[4] == "n" ? Resampling::kNearest : Resampling::kAverage;
    s.overviews = overviews == 1;
    s.bigTiff = f[6];
    if (f[7] != "-") s.nodata = static_cast<uint8_t>(nodata);
    return s;
}

}  // namespace quilvane::host
