/*
 * Drives one compression through the layer's file object in a fixed order. CreateCompressClient
 * makes the record, and the caller then fills in size, bands, output name and callbacks.
 * OpenCompression attaches a CNCSFile described from the record, RunCompression writes through it,
 * CloseCompression finishes it and fills the result members, and DestroyCompressClient frees the
 * record. The record's pFile member is the shared state: only a successful open sets it, close
 * clears it, and Run and Close refuse a record without it. Input size is fixed at open; output
 * size, time and ratios at close.
 */
#include "converters/ecw/compression_steps.h"

#include <cstring>
#include <new>

#include "ncs_ecw/file_view_info.h"
#include "ncs_ecw/ncs_file.h"
#include "ncs_util/ncs_file_size.h"
#include "ncs_util/ncs_memory.h"

namespace quilvane::converters {

NCSEcwCompressClient* CreateCompressClient() {
    // The true argument gives the zero-filled block, so pFile, the callbacks and the result
    // members start at zero.
    auto* client = static_cast<NCSEcwCompressClient*>(NCSMalloc(sizeof(NCSEcwCompressClient), true));
    if (client == nullptr) return nullptr;
    client->eCompressFormat = COMPRESS_UINT8;
    client->nBlockSizeX = 64;
    client->nBlockSizeY = 64;
    client->eCellSizeUnits = NCSCSU_METERS;
    client->fCellIncrementX = 1.0;
    client->fCellIncrementY = 1.0;
    client->fTargetCompression = 10.0f;
    client->eCompressHint = COMPRESS_HINT_INTERNET;
    client->fOriginX = 0.0;
    client->fOriginY = 0.0;
    std::strcpy(client->szDatum, "RAW");
    std::strcpy(client->szProjection, "RAW");
    return client;
}

NCSError OpenCompression(NCSEcwCompressClient* client) {
    if (client == nullptr) return NCS_INVALID_PARAMETER;
    // nothrow turns an allocation failure into NCS_OUT_OF_MEMORY instead of an exception.
    auto* file = new (std::nothrow) CNCSFile;
    if (file == nullptr) return NCS_OUT_OF_MEMORY;

    // Counted in 64 bits: large images overflow 32.
    client->nInputSize = uint64_t{client->nInOutSizeX} * client->nInOutSizeY * client->nInputBands;

    NCSFileViewFileInfoEx info;
    std::memset(&info, 0, sizeof info);
    info.nSizeX = client->nInOutSizeX;
    info.nSizeY = client->nInOutSizeY;
    info.nBands = static_cast<uint16_t>(client->nInputBands);
    // The cast drops any fraction, so a target of 12.7 becomes ratio 12.
    info.nCompressionRate = static_cast<uint16_t>(client->fTargetCompression);
    info.eCellSizeUnits = static_cast<NCSCellSizeUnitType>(client->eCellSizeUnits);
    info.fCellIncrementX = client->fCellIncrementX;
    info.fCellIncrementY = client->fCellIncrementY;
    info.fOriginX = client->fOriginX;
    info.fOriginY = client->fOriginY;
    info.szDatum = client->szDatum;
    info.szProjection = client->szProjection;
    info.fCWRotationDegrees = 0.0;  // no rotation, like the rest of the record
    // The cast relies on matching numbers: COMPRESS_UINT8 and NCSCS_GREYSCALE are both 1,
    // COMPRESS_RGB and NCSCS_RGB both 4.
    info.eColorSpace = static_cast<NCSFileColorSpace>(client->eCompressFormat);
    info.eCellType = NCSCT_IEEE4;  // ReadRawRow delivers floats
    info.pBands = nullptr;
    file->SetFileInfo(info);

    const NCSError code = file->Open(client->szOutputFilename, false, true);
    if (code == NCS_SUCCESS) {
        file->SetCompressClient(client);
        client->pFile = file;
    } else {
        // After a failed open pFile stays null, so Run and Close answer NCS_INVALID_PARAMETER.
        delete file;
    }
    return code;
}

NCSError RunCompression(NCSEcwCompressClient* client) {
    if (client == nullptr || client->pFile == nullptr) return NCS_INVALID_PARAMETER;
    return client->pFile->Write().GetErrorNumber();
}

NCSError CloseCompression(NCSEcwCompressClient* client) {
    if (client == nullptr || client->pFile == nullptr) return NCS_INVALID_PARAMETER;
    // Preset to 1 ms, the value used if the statistic call leaves it unchanged.
    uint64_t milliseconds = 1;
    // Read before Close and delete, while the file object still exists.
    client->pFile->GetStatistic(NCS_STAT_COMPRESS_TOTAL_MS, milliseconds);
    const NCSError closed = client->pFile->Close(true);
    delete client->pFile;
    client->pFile = nullptr;

    const int64_t size = NCSFileSizeBytes(client->szOutputFilename);
    // A negative size from the size query counts as no output.
    client->nOutputSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    double seconds = milliseconds * 0.001;
    // A floor of 0.1 ms keeps the divisions finite: a 0 ms run counts as 0.0001 s.
    if (seconds <= 0.0001) seconds = 0.0001;
    client->fCompressionSeconds = seconds;
    // No output (a failed write) gives ratio 0 instead of a division by zero.
    client->fActualCompression =
        client->nOutputSize == 0 ? 0.0f : static_cast<float>(client->nInputSize / client->nOutputSize);
    // The shift gives whole mebibytes, so 3 MiB plus 100 bytes counts as 3, and input under 1 MiB
    // gives 0.
    client->fCompressionMBSec = static_cast<double>(client->nInputSize >> 20) / seconds;
    return closed;
}

NCSError DestroyCompressClient(NCSEcwCompressClient* client) {
    if (client == nullptr) return NCS_INVALID_PARAMETER;
    if (client->pFile != nullptr) {
        const NCSError closed = CloseCompression(client);
        // The record is kept on a failed close, so the caller still owns it.
        if (closed != NCS_SUCCESS) return closed;
    }
    NCSFree(client);
    return NCS_SUCCESS;
}

}  // namespace quilvane::converters
