// How a mosaic splits into bands of rows, and which sources each band needs.
// Plain functions: safe on any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "engine_link/row_loop.h"
#include "engine_link/source.h"

namespace quilvane::host {

// What bands do besides composing their rows: it decides when they pay.
enum class BandWork {
    kRows,        // the rows alone (tiff, raw, lindorra, GDAL's COG after the rows)
    kCogTiles,    // a COG's tiles and overviews
    kJp2Classic,  // JPEG 2000 tiles, the classic coder
    kJp2Fast,     // JPEG 2000 tiles, the high-throughput coder
};

// The mosaic size (bytes of rows) from which a job takes every core unless
// --jobs says otherwise: below it one process is faster, since every band
// process pays a start (loading, reading its tables, opening its sheets).
unsigned long long BandsPayFromBytes(BandWork work);

// Rows per band for `height` rows of `rowBytes` bytes over `jobs` processes:
// `bandRows` when given, else one band per process, or up to four when each
// still holds 64 MiB or more.
int ChooseBandRows(int height, long long rowBytes, int jobs, int bandRows);

// [0, height) cut into consecutive bands of `bandRows` rows, the last one
// shorter when it must.
std::vector<RowBand> SplitRows(int height, int bandRows);

// Positions in `sources`, in order, of the sources that may reach a row of
// `rows`; a source that could not be placed is always taken.
std::vector<size_t> SourcesMeeting(const std::vector<Source>& sources, RowBand rows);

}  // namespace quilvane::host
