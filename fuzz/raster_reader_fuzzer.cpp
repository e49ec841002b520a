// Source reader: the input is a TIFF file. Whatever it holds, the reader opens
// it or stays closed, reports sizes that agree with what it hands out, and
// serves every row (or refuses it) without reading or writing outside a
// buffer; a row served twice is the same both times.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "raster/block_cache.h"
#include "raster/craster_reader.h"
#include "scratch_dir.h"

namespace {

// Enough rows to reach every strip and tile row of any input that fits the
// fuzzer's length limit, without spending seconds on a header that claims
// billions of rows or rows of megabytes.
constexpr uint32_t kMaxRowsRead = 4096;
constexpr size_t kMaxBytesRead = size_t(64) << 20;

void ReadAll(quilvane::CRasterReader& reader, quilvane::CRasterReader& twin) {
    const uint32_t height = reader.GetHeight();
    const size_t rowBytes = reader.RowBytes();
    if (!reader.IsOpen()) {
        if (height != 0 || reader.GetWidth() != 0 || rowBytes != 0)
            quilvane::fuzz::Violated("closed reader reports a size");
        uint8_t byte = 0;
        if (reader.ReadRow(0, &byte) != 0) quilvane::fuzz::Violated("closed reader served a row");
        return;
    }
    if (rowBytes != size_t(reader.GetWidth()) * reader.GetSamples())
        quilvane::fuzz::Violated("row size is not width x samples");

    // Exactly one row of room: anything written beyond is a sanitizer report.
    std::vector<uint8_t> row(rowBytes), again(rowBytes);
    const uint32_t rows = std::min<uint64_t>(
        {height, kMaxRowsRead, std::max<uint64_t>(1, kMaxBytesRead / std::max<size_t>(rowBytes, 1))});
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t got = reader.ReadRow(r, row.data());
        if (got != 0 && got != rowBytes) quilvane::fuzz::Violated("partial row");
    }
    // Backwards, as a rotated source asks for them, checked against a second
    // reader that shares the cache and decodes the same file independently.
    for (uint32_t i = 0; i < rows; i += 1 + rows / 64) {
        const uint32_t r = rows - 1 - i;
        uint32_t got = reader.ReadRow(r, row.data());
        uint32_t got2 = twin.ReadRow(r, again.data());
        // Whether a row of a damaged image decodes can depend on what was
        // decoded before (libtiff's LZW decoder keeps a corrupted table after
        // a failed strip), but a row served twice must be the same row.
        if (got != 0 && got2 != 0 && (got != got2 || std::memcmp(row.data(), again.data(), got) != 0)) {
            size_t at = 0;
            while (at < std::min(got, got2) && row[at] == again[at]) ++at;
            std::fprintf(stderr, "row %u of %u: %u and %u bytes, first difference at byte %zu\n", r, height,
                         got, got2, at);
            quilvane::fuzz::Violated("the same row differs between fetches");
        }
        const uint8_t* view = reader.RowData(r);
        if (view && got != 0 && std::memcmp(view, row.data(), got) != 0)
            quilvane::fuzz::Violated("row view differs from the copied row");
    }
    for (uint32_t r : {height, height + 1, uint32_t(0xFFFFFFFF)})
        if (reader.ReadRow(r, row.data()) != 0) quilvane::fuzz::Violated("row beyond the image served");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quilvane::fuzz::Scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = quilvane::fuzz::Scratch().File("input.tif");
    if (!quilvane::fuzz::WriteFile(path, data, size)) return 0;

    // A small shared budget so that eviction happens on small inputs too.
    quilvane::BlockCache cache(size_t(1) << 16);
    quilvane::CRasterReader reader(&cache);
    quilvane::CRasterReader twin(&cache);
    const bool opened = reader.Open(path);
    if (opened != twin.Open(path, reader.GetSamples()))
        quilvane::fuzz::Violated("same file opens differently");
    if (opened && reader.Open(path)) quilvane::fuzz::Violated("an open reader opened again");
    ReadAll(reader, twin);

    reader.Close();
    reader.Close();
    ReadAll(reader, twin);

    // A reader restricted to another samples count must refuse the image.
    // (0 would mean no requirement, so 65535 asks for 1 instead.)
    quilvane::CRasterReader other;
    const uint16_t samples = twin.GetSamples();
    if (opened && other.Open(path, samples == 65535 ? uint16_t(1) : uint16_t(samples + 1)))
        quilvane::fuzz::Violated("samples count requirement ignored");
    return 0;
}
