/*
 * Plans the bands of a mosaic: a rows-per-band count, the consecutive [first, end) bands it cuts,
 * and the sources whose footprint rows reach each band.
 */
#include "band_plan.h"

#include <algorithm>

namespace quilvane::host {

int ChooseBandRows(int height, long long rowBytes, int jobs, int bandRows) {
    if (bandRows > 0) return std::min(bandRows, std::max(height, 1));
    const long long bands = 4LL * std::max(jobs, 1);
    const long long even = (height + bands - 1) / bands;
    // Without a given size, bands aim for four per job but hold at least 4 MiB of rows: rows of 1
    // MiB need 4 rows, rows over 4 MiB need 1.
    const long long floor = ((4LL << 20) + rowBytes - 1) / std::max(rowBytes, 1LL);
    return static_cast<int>(std::max(1LL, std::min<long long>(height, std::max(even, floor))));
}

std::vector<RowBand> SplitRows(int height, int bandRows) {
    std::vector<RowBand> bands;
    const int step = std::max(bandRows, 1);
    for (int first = 0; first < height; first += std::min(step, height - first))
        bands.push_back({first, std::min(height, first + step)});
    return bands;
}

std::vector<size_t> SourcesMeeting(const std::vector<Source>& sources, RowBand rows) {
    std::vector<size_t> meeting;
    for (size_t i = 0; i < sources.size(); ++i) {
        const Footprint& f = sources[i].footprint;
        // An unplaced source is always taken.
        if (!f.valid || (f.lastRow >= rows.first && f.firstRow <= rows.end - 1)) meeting.push_back(i);
    }
    return meeting;
}

}  // namespace quilvane::host
