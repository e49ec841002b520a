#include "bands/band_plan.h"

#include <algorithm>

namespace quilvane::host {

unsigned long long BandsPayFromBytes(BandWork work) {
    // Where --jobs 2 stopped losing to --jobs 1 on 2 cores, on crops of the
    // aligned and rotated bench mosaics (bench/bands/jobs_threshold.sh).
    // Composing alone runs at hundreds of MB/s, so its bands pay late (48 MB:
    // 0.77x to 0.94x; 108 MB: 0.96x to 1.12x); coding a COG costs enough that
    // two bands won from 3 MB on (1.4x to 1.8x).
    switch (work) {
        case BandWork::kRows: return 128ULL << 20;
        case BandWork::kCogTiles: return 0;
        case BandWork::kJp2Classic: return 64ULL << 20;  // 48 MB: 0.95x to 1.19x
        case BandWork::kJp2Fast: return 48ULL << 20;     // 27 MB: 0.93x; 48 MB: 1.07x to 1.14x
    }
    return 0;
}

int ChooseBandRows(int height, long long rowBytes, int jobs, int bandRows) {
    if (height < 1) return 1;
    if (bandRows > 0) return std::min(bandRows, height);
    // Each band process pays a start (loading, reading its tables, opening
    // its sources): one band per process unless every band still gets at
    // least 64 MiB of rows, then up to four per process, so that a slow band
    // holds the others up less.
    const long long n = std::max(jobs, 1);
    const long long total = rowBytes * height;
    const long long perProcess = std::max(1LL, std::min(4LL, total / (n * (64LL << 20))));
    const long long bands = std::min<long long>(height, n * perProcess);
    return static_cast<int>((height + bands - 1) / bands);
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
        if (!f.valid || (f.lastRow >= rows.first && f.firstRow <= rows.end - 1)) meeting.push_back(i);
    }
    return meeting;
}

}  // namespace quilvane::host
