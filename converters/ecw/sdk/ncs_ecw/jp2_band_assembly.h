// One JP2 file from the code streams of its bands (Jp2EncodeSettings with
// codestreamOnly, one per row of tiles or more, in order): the JP2 boxes and
// the first band's main header, made the whole image's, then every band's
// tile-parts, renumbered as the whole image's tiles, then the end of the
// code stream. The tiles are copied as they are. Single-threaded.
#pragma once

#include <string>
#include <vector>

#include "ncs_ecw/strip_encoder.h"

// Writes `output` from `bands` for the image `image` (width, height, bands,
// rgb as the bands were coded; firstRow 0). False with the reason in *error
// when a band's code stream is not one this layer wrote for that image (or
// not coded as the others, or its rows do not follow the band before), or a
// file cannot be read or written; `output` is then removed. Either coder's
// bands will do, as long as all are of the same.
bool AssembleJp2FromBands(const std::string& output, const Jp2EncodeSettings& image,
                          const std::vector<std::string>& bands, std::string* error);
