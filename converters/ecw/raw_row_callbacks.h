// The three callbacks the compression layer calls while it writes the image.
// They run one at a time (the layer guarantees it) and touch only the source
// stream and the progress byte, so nothing is locked.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ncs_ecw/compress_client.h"

namespace quilvane::converters {

// Makes `source` (borrowed, owned by the main sequence) the stream that
// ReadRawRow reads rows from; null detaches it.
void SetSourceStream(std::FILE* source);

// Reads the next row (image width x input bands bytes) from the source stream
// into one float per sample: band b takes sample b of each pixel for b < 3,
// sample 0 for every further band. Answers false when the row cannot be read
// whole (a short raw row file), so no image is made of missing data.
bool ReadRawRow(NCSEcwCompressClient* client, uint32_t line, void** bandRows);

// Updates the progress line; the client data is the one-byte last shown value.
void ShowCompressStatus(NCSEcwCompressClient* client, uint32_t line);

// Never asks to stop.
bool NeverCancel(NCSEcwCompressClient* client);

}  // namespace quilvane::converters
