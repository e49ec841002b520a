/*
 * Encodes raw 8-bit pixels as PNG bytes. It writes them into a GDAL in-memory dataset, copies that
 * with the PNG driver into a /vsimem file, and reads the file's buffer back into a string. The
 * memory file and any .aux.xml beside it are unlinked before returning, whether or not the copy
 * succeeded. Each failure carries what GDAL reported while `messages` was alive.
 */
#include "geo/png_image.h"

#include <cpl_vsi.h>
#include <gdal.h>

#include "geo/gdal_library.h"
#include "geo/gdal_owners.h"

namespace quilvane::host {

Result<std::string> EncodePng(int width, int height, int channels, const uint8_t* pixels) {
    // At most 2^24 samples per row and 2^24 rows, so width * channels below stays within an int;
    // for example 3 channels allow up to 5592405 pixels a row.
    if (width < 1 || height < 1 || channels < 1 || channels > 4 || width > (1 << 24) / channels ||
        height > (1 << 24))
        return Status::InvalidArgument("a PNG of " + std::to_string(width) + " x " + std::to_string(height) +
                                       " pixels of " + std::to_string(channels) + " samples is out of range");
    UseGdal();
    GdalMessages messages;
    // Every failure below goes through this, so the reason includes GDAL's own message when it
    // gave one.
    const auto failed = [&](const char* what) {
        return Status::IoError(std::string("cannot encode an image of the report: ") + messages.Reason(what));
    };
    GdalDataset image(GDALCreate(GDALGetDriverByName("MEM"), "", width, height, channels, GDT_Byte, nullptr));
    if (!image) return failed("no memory for it");
    // Interleaved layout: the band step is 1 byte, the pixel step is `channels` bytes and the row
    // step is width * channels bytes; RGB at 100 pixels wide gives 3 and 300.
    const int pixelBytes = channels, rowBytes = width * channels;
    if (GDALDatasetRasterIO(image.get(), GF_Write, 0, 0, width, height, const_cast<uint8_t*>(pixels), width,
                            height, GDT_Byte, channels, nullptr, pixelBytes, rowBytes, 1) != CE_None)
        return failed("its pixels were not taken");

    // A name of its own in GDAL's memory files; the side files PAM may add go with it.
    static unsigned serial = 0;
    const std::string name = "/vsimem/quilvane-report-" + std::to_string(++serial) + ".png";
    StringList options;
    // Level 6: the page's images are written once per job and read on every view.
    options.Set("ZLEVEL", "6");
    GdalDataset png(GDALCreateCopy(GDALGetDriverByName("PNG"), name.c_str(), image.get(), FALSE,
                                   options.Get(), nullptr, nullptr));
    const bool written = png != nullptr;
    png.reset();  // closing it finishes the file
    vsi_l_offset size = 0;
    // FALSE leaves the buffer owned by the memory file, so the bytes are copied into `out` before
    // the unlink below frees them.
    GByte* bytes = written ? VSIGetMemFileBuffer(name.c_str(), &size, FALSE) : nullptr;
    std::string out = bytes ? std::string(reinterpret_cast<const char*>(bytes), size_t(size)) : std::string();
    VSIUnlink(name.c_str());
    // PAM may have written an .aux.xml side file, so it is removed too; the result of the unlink
    // is ignored, so a side file that was never written is no error.
    VSIUnlink((name + ".aux.xml").c_str());
    // An empty result covers both a failed copy and a buffer that could not be fetched.
    if (out.empty()) return failed("GDAL's PNG driver failed");
    return out;
}

}  // namespace quilvane::host
