/*
 * Keeps the borrowed source stream in a file-level pointer that SetSourceStream sets and clears.
 * It also supplies the read, status and cancel callbacks that the compression layer calls through
 * the client record. ReadRawRow reads one interleaved byte row per call and spreads it into
 * per-band float rows.
 */
#include "converters/ecw/raw_row_callbacks.h"

#include <memory>
#include <new>

#include "converters/common/progress_meter.h"

namespace quilvane::converters {

namespace {
std::FILE* g_source = nullptr;  // borrowed from the main sequence
}  // namespace

void SetSourceStream(std::FILE* source) { g_source = source; }

bool ReadRawRow(NCSEcwCompressClient* client, uint32_t /*line*/, void** bandRows) {
    if (client == nullptr || bandRows == nullptr || g_source == nullptr) return false;
    const size_t width = client->nInOutSizeX;
    const size_t bands = client->nInputBands;
    // 64-bit product: a 32-bit one could wrap and make the buffer too small.
    const size_t rowBytes = width * bands;
    // At least one byte is allocated, even for zero width.
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes == 0 ? 1 : rowBytes]);
    if (!row) return false;
    if (std::fread(row.get(), 1, rowBytes, g_source) != rowBytes) return false;

    for (size_t b = 0; b < bands; ++b) {
        // With 3 bands, band 1 of pixel 1 reads row byte 1*3+1 = 4. With 4 bands, band 3 reuses
        // sample 0 but still steps 4 bytes per pixel.
        const size_t sample = b < 3 ? b : 0;
        float* out = static_cast<float*>(bandRows[b]);
        const uint8_t* in = row.get() + sample;
        for (size_t x = 0; x < width; ++x) out[x] = static_cast<float>(in[x * bands]);
    }
    return true;
}

void ShowCompressStatus(NCSEcwCompressClient* client, uint32_t line) {
    if (client == nullptr || client->pClientData == nullptr) return;
    // pClientData is read as the uint8_t progress byte that the caller stored there.
    ProgressMeter::Update(line, client->nInOutSizeY, *static_cast<uint8_t*>(client->pClientData));
}

bool NeverCancel(NCSEcwCompressClient* /*client*/) { return false; }

}  // namespace quilvane::converters
