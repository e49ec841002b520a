/*
 * Checks the directory libtiff has open against what the engine reads, and on success returns the
 * sizes the reader needs as a SourceImageLayout. The directory needs 8-bit samples, interleaved
 * when there is more than one, a codec this libtiff decodes, and rows and tiles of exactly width
 * times samples bytes within the block limits. OpenSourceImage switches YCbCr JPEG to RGB output
 * before any check, so CheckSourceImageFile, which chains the two, measures rows as the decoder
 * delivers them. Each refusal is a Status whose text names the value at fault.
 */
#include "common/source_image_check.h"

#include <algorithm>
#include <limits>

namespace quilvane {

namespace {

std::string Bytes(uint64_t n) { return std::to_string(n) + " bytes"; }

bool IsYCbCrJpeg(TIFF* tif) {
    // Compression defaults to none, and photometric has no default, so a missing photometric tag
    // counts as not YCbCr.
    uint16_t compression = COMPRESSION_NONE, photometric = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    return compression == COMPRESSION_JPEG && TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) &&
           photometric == PHOTOMETRIC_YCBCR;
}

// Why libtiff cannot hand out the image's pixels as decoded 8-bit samples,
// or "" when it can.
std::string UndeliverableCompression(TIFF* tif) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // libtiff decodes some old-style JPEG files only through its RGBA
    // interface, and others not at all.
    if (compression == COMPRESSION_OJPEG)
        return "old-style JPEG compression (not supported; rewrite it, e.g. gdal_translate -co "
               "COMPRESS=JPEG)";
    // A codec libtiff knows by number but was built without is named when TIFFFindCODEC returns a
    // name.
    if (!TIFFIsCODECConfigured(compression)) {
        const TIFFCodec* codec = TIFFFindCODEC(compression);
        return "compression " + std::to_string(compression) +
               (codec && codec->name ? std::string(" (") + codec->name + ")" : std::string()) +
               ", which this build of libtiff cannot decode";
    }
    return "";
}

// Rounds down to whole MiB.
std::string MiB(size_t n) { return std::to_string(n >> 20) + " MiB"; }

}  // namespace

Result<SourceImageLayout> CheckSourceImage(TIFF* tif, uint16_t requiredSamples) {
    uint32_t width = 0, height = 0;
    uint16_t samples = 0, bits = 0, planar = PLANARCONFIG_CONTIG;
    // Width and height have no default: a missing one is invalid data.
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return Status::InvalidData("no image width or height");
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);

    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0) return Status::InvalidData("no pixels (" + size + ")");
    // Sides are limited to the int32 range.
    constexpr uint32_t kMaxSide = uint32_t(std::numeric_limits<int32_t>::max());
    if (width > kMaxSide || height > kMaxSide)
        return Status::Unsupported(size + " pixels (at most 2147483647 a side)");
    if (bits != 8) return Status::Unsupported(std::to_string(bits) + " bits per sample (8 needed)");
    if (samples == 0) return Status::InvalidData("0 samples per pixel");
    // Separate planes are refused only with several samples; a single plane reads the same either
    // way.
    if (planar != PLANARCONFIG_CONTIG && samples > 1) return Status::Unsupported("separate sample planes");
    const std::string compression = UndeliverableCompression(tif);
    if (!compression.empty()) return Status::Unsupported(compression);
    // requiredSamples 0 asks for nothing; otherwise the count must match it exactly.
    if (requiredSamples != 0 && samples != requiredSamples)
        return Status::Unsupported(std::to_string(samples) + (samples == 1 ? " sample" : " samples") +
                                   " per pixel, the first source has " + std::to_string(requiredSamples));

    SourceImageLayout layout;
    // Width below 2^31 times a 16-bit samples count fits in 64 bits.
    const uint64_t rowBytes = uint64_t(width) * samples;
    if (rowBytes > kMaxSourceBlockBytes)
        return Status::Unsupported("rows of " + Bytes(rowBytes) + " (at most " + MiB(kMaxSourceBlockBytes) +
                                   ")");
    // Catches subsampled or otherwise packed layouts whose rows are not
    // width x samples bytes: YCbCr without JPEG compression has no converter
    // in libtiff but the RGBA one.
    if (TIFFScanlineSize64(tif) != rowBytes) {
        uint16_t h = 0, v = 0;
        uint16_t photometric = 0;
        // Subsampled YCbCr gets its own message only when it is not JPEG; every other mismatch
        // falls through to the general one.
        if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_YCBCR &&
            TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v) && !IsYCbCrJpeg(tif))
            return Status::Unsupported("YCbCr subsampled " + std::to_string(h) + "x" + std::to_string(v) +
                                       " without JPEG compression (not supported)");
        return Status::Unsupported("rows of " + Bytes(TIFFScanlineSize64(tif)) + " where " + Bytes(rowBytes) +
                                   " were expected (subsampled or packed)");
    }

    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
        // The tile tags are read without defaults, so a missing one stays 0 and is refused here.
        if (tw == 0 || tl == 0)
            return Status::InvalidData("tiles of " + std::to_string(tw) + " x " + std::to_string(tl));
        const uint64_t tileRow = uint64_t(tw) * samples;
        const uint64_t tileBytes = TIFFTileSize64(tif);
        // Both the tile row and the whole tile must equal their unpacked sizes: tile width times
        // samples, times tile length.
        if (TIFFTileRowSize64(tif) != tileRow || tileBytes != tileRow * tl)
            return Status::Unsupported("tiles of " + Bytes(tileBytes) + " where " + Bytes(tileRow * tl) +
                                       " were expected (subsampled or packed)");
        if (tileBytes > kMaxSourceBlockBytes)
            return Status::Unsupported("tiles of " + Bytes(tileBytes) + " (at most " +
                                       MiB(kMaxSourceBlockBytes) + ")");
        // A band of tiles spans min(tl, height) rows of the full row width: tiles 256 high in a
        // 100-row image give 100 * rowBytes.
        const uint64_t tileRowBytes = uint64_t(std::min(tl, height)) * rowBytes;
        if (tileRowBytes > kMaxSourceTileRowBytes)
            return Status::Unsupported("rows of tiles of " + Bytes(tileRowBytes) + " (at most " +
                                       MiB(kMaxSourceTileRowBytes) + ")");
        layout.tiled = true;
        layout.tileWidth = tw;
        layout.tileLength = tl;
        layout.tileBytes = size_t(tileBytes);
    } else {
        uint32_t rps = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        // Clamped into [1, height]: 0 becomes 1, and 4294967295 with 500 rows becomes 500.
        layout.rowsPerStrip = std::max<uint32_t>(1, std::min(rps, height));
    }
    // A missing photometric tag is recorded as 0xFFFF.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric)) layout.photometric = 0xFFFF;
    layout.width = width;
    layout.height = height;
    layout.samples = samples;
    layout.rowBytes = size_t(rowBytes);
    return layout;
}

Status OpenSourceImage(TiffFile& tiff, const std::string& path) {
    const Status opened = tiff.Open(path, kSourceReadMode);
    if (!opened.ok()) return opened;
    // The codec is set up by the directory just read; the colour mode also
    // resizes libtiff's strips and tiles to upsampled RGB.
    if (IsYCbCrJpeg(tiff.Get()) && TIFFIsCODECConfigured(COMPRESSION_JPEG) &&
        !TIFFSetField(tiff.Get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) {
        // libtiff's reason is read before the handle is closed, and added to the message when
        // there is one.
        const std::string why = tiff.LastError();
        tiff.Close();
        return Status::Unsupported("YCbCr JPEG that libtiff cannot convert to RGB" +
                                   (why.empty() ? std::string() : " (" + why + ")"));
    }
    return Status::Ok();
}

Result<SourceImageLayout> CheckSourceImageFile(const std::string& path, uint16_t requiredSamples) {
    TiffFile tiff;
    const Status opened = OpenSourceImage(tiff, path);
    if (!opened.ok()) return opened;
    return CheckSourceImage(tiff.Get(), requiredSamples);
}

}  // namespace quilvane
