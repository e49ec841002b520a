// The five steps of one compression over the layer's client record.
// Single-threaded; results are NCSError codes, 0 meaning success.
#pragma once

#include "ncs_ecw/compress_client.h"
#include "ncs_util/ncs_error.h"

namespace quilvane::converters {

// A zero-filled client from NCSMalloc with the default settings (grey, 64 x 64
// blocks, ratio 10, one unit per pixel at origin 0, datum and projection
// "RAW"), or null when it cannot be allocated. Release with DestroyCompressClient.
NCSEcwCompressClient* CreateCompressClient();

// Describes the image to a new file object and opens the output name for
// writing; on success the object is attached to the client (client->pFile).
NCSError OpenCompression(NCSEcwCompressClient* client);

// Writes the whole image through the attached file object; the client's
// callbacks are called from inside. NCS_INVALID_PARAMETER without a file object.
NCSError RunCompression(NCSEcwCompressClient* client);

// Finishes the file, releases the file object and records the results (output
// size, time, achieved ratio, throughput) in the client. Returns the result of
// closing; NCS_INVALID_PARAMETER without a file object.
NCSError CloseCompression(NCSEcwCompressClient* client);

// Closes first if a file object is still attached (keeping the record and
// answering the code if that fails), then releases the record.
NCSError DestroyCompressClient(NCSEcwCompressClient* client);

}  // namespace quilvane::converters
