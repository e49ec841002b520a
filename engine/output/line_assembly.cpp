#include "output/line_assembly.h"

#include <algorithm>
#include <cstring>

#include "output/covered_columns.h"
#include "tables/raster_position.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quilvane {

namespace {

// A hint only: compilers without the builtin just wait for the memory.
inline void Prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

inline void CopyPixel(const uint8_t* srcRow, uint32_t srcCol, uint8_t* line, uint32_t outCol,
                      uint16_t samples, uint32_t n) {
    const uint8_t* s = srcRow + size_t(srcCol) * samples;
    uint8_t* d = line + size_t(outCol) * samples;
    if (n == 1) {
        d[0] = s[0];
    } else if (n == 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    } else {
        std::memcpy(d, s, n);
    }
}

#if defined(__GNUC__) || defined(__clang__)
#define QUILVANE_NOINLINE __attribute__((noinline))
#else
#define QUILVANE_NOINLINE
#endif

// Columns are evaluated, found and copied this many at a time.
constexpr int kChunk = 256;

// Whether rs[0 .. count-1] are all the same row.
bool SameRow(const int32_t* rs, int count) {
    int k = 0;
#if defined(__SSE2__)
    const __m128i r0 = _mm_set1_epi32(rs[0]);
    for (; k + 4 <= count; k += 4) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rs + k));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(r, r0)) != 0xFFFF) return false;
    }
#endif
    for (; k < count; ++k)
        if (rs[k] != rs[0]) return false;
    return true;
}

// Releases the rows a chunk pinned, however the chunk ends.
class PinnedRows {
public:
    explicit PinnedRows(CRasterReader& reader) : reader_(reader) {}
    ~PinnedRows() { reader_.UnpinRows(); }
    PinnedRows(const PinnedRows&) = delete;
    PinnedRows& operator=(const PinnedRows&) = delete;

private:
    CRasterReader& reader_;
};

// The held-row loop, for blocks of whole rows: from[k] for columns begin,
// begin + 1, ... of a chunk, each source row pinned when the column steps
// onto it (heldRow starts at -1, which no valid row equals). Returns where it
// stopped: count, or the first column whose row found no room beside the
// pinned ones. Kept out of line so that its few values stay in registers.
template <uint16_t fixedSamples>
QUILVANE_NOINLINE int FindSourcePixels(CRasterReader& reader, const int32_t* cs, const int32_t* rs, int begin,
                                       int count, uint16_t samples, const uint8_t** from) {
    if (fixedSamples) samples = fixedSamples;
    const uint32_t w = reader.GetWidth();
    const uint32_t h = reader.GetHeight();
    int32_t heldRow = -1;
    const uint8_t* held = nullptr;
    for (int k = begin; k < count; ++k) {
        from[k] = nullptr;
        if (uint32_t(rs[k]) >= h || uint32_t(cs[k]) >= w) continue;
        if (rs[k] != heldRow) {
            held = reader.PinRow(uint32_t(rs[k]));
            if (!held && reader.NoRoom()) return k;
            heldRow = rs[k];
        }
        if (!held) continue;
        from[k] = held + size_t(uint32_t(cs[k])) * samples;
        Prefetch(from[k]);
    }
    return count;
}

// The same for blocks split across (see CRasterReader): each block pinned
// when the column steps onto it (the view starts empty, holding no pixel).
// A block holds several rows of a piece of them, so several source rows in
// a row may take one lookup.
template <uint16_t fixedSamples>
QUILVANE_NOINLINE int FindSplitSourcePixels(CRasterReader& reader, const int32_t* cs, const int32_t* rs,
                                            int begin, int count, uint16_t samples, const uint8_t** from) {
    if (fixedSamples) samples = fixedSamples;
    const uint32_t w = reader.GetWidth();
    const uint32_t h = reader.GetHeight();
    CRasterReader::BlockView held;
    for (int k = begin; k < count; ++k) {
        from[k] = nullptr;
        const uint32_t c = uint32_t(cs[k]), r = uint32_t(rs[k]);
        if (r >= h || c >= w) continue;
        if (!held.Holds(r, c)) {
            held = reader.PinView(r, c);
            if (!held.data && reader.NoRoom()) return k;
        }
        if (!held.data) continue;
        from[k] = held.Pixel(r, c, samples);
        Prefetch(from[k]);
    }
    return count;
}

// The columns of `iv` a chunk at a time: the chunk's source positions are
// evaluated together, then one pass finds each source pixel and asks the
// memory for it ahead of time, and a second copies. A rotated source puts
// nearly every pixel on another source row, and waiting for each of them in
// turn would dominate. The rows found stay pinned until copied.
// fixedSamples is the pixel size when it is known at compile time, else 0.
template <uint32_t n, uint16_t fixedSamples>
void ComposeColumns(CRasterReader& reader, LineView line, ColumnInterval iv, const RowTransforms& t,
                    int32_t row, ColumnKernel kernel) {
    if (fixedSamples) line.samples = fixedSamples;  // the same value, now a constant
    const uint32_t w = reader.GetWidth();
    const uint32_t h = reader.GetHeight();
    int32_t cs[kChunk], rs[kChunk];
    const uint8_t* from[kChunk];
    for (int64_t first = iv.first; first <= iv.last; first += kChunk) {
        const int count = int(std::min<int64_t>(kChunk, iv.last - first + 1));
        kernel(t, row, int32_t(first), count, cs, rs);
        // A chunk that stays on one source row (an aligned source) needs
        // neither the prefetching nor the pointer list.
        if (SameRow(rs, count)) {
            if (uint32_t(rs[0]) >= h) continue;
            uint8_t* out = line.data + size_t(first) * line.samples;
            if (!reader.Split()) {
                const uint8_t* src = reader.RowData(uint32_t(rs[0]));
                if (!src) continue;
                for (int k = 0; k < count; ++k)
                    if (uint32_t(cs[k]) < w)
                        CopyPixel(src, uint32_t(cs[k]), out, uint32_t(k), line.samples, n);
                continue;
            }
            // Split blocks: block after block along the row, each used
            // until the columns leave it.
            const uint32_t r = uint32_t(rs[0]);
            CRasterReader::BlockView view;
            for (int k = 0; k < count; ++k) {
                const uint32_t c = uint32_t(cs[k]);
                if (c >= w) continue;
                if (!view.Holds(r, c)) view = reader.View(r, c);
                if (view.data)
                    CopyPixel(view.Pixel(r, c, line.samples), 0, out, uint32_t(k), line.samples, n);
            }
            continue;
        }
        // from[k]: the source pixel of column first + k, or nullptr when it
        // takes none. When the pinned rows fill the cache, the pixels found so
        // far are copied, the pins go, and the chunk goes on from the column
        // that found no room (which then always finds it).
        const PinnedRows pins(reader);
        for (int begin = 0; begin < count;) {
            const int k =
                reader.Split()
                    ? FindSplitSourcePixels<fixedSamples>(reader, cs, rs, begin, count, line.samples, from)
                    : FindSourcePixels<fixedSamples>(reader, cs, rs, begin, count, line.samples, from);
            uint8_t* out = line.data + size_t(first + begin) * line.samples;
            for (int j = begin; j < k; ++j, out += line.samples)
                if (from[j]) CopyPixel(from[j], 0, out, 0, line.samples, n);
            if (k < count) reader.UnpinRows();
            begin = k;
        }
    }
}

// The pixel size as a constant where it is common, so the inner loops carry
// no test of the copy's width and no multiplication by the pixel size.
void ComposeColumns(CRasterReader& reader, LineView line, ColumnInterval iv, const RowTransforms& t,
                    int32_t row, ColumnKernel kernel) {
    switch (line.samples) {
        case 1: return ComposeColumns<1, 1>(reader, line, iv, t, row, kernel);
        case 2: return ComposeColumns<2, 2>(reader, line, iv, t, row, kernel);
        case 3: return ComposeColumns<3, 3>(reader, line, iv, t, row, kernel);
        default: return ComposeColumns<3, 0>(reader, line, iv, t, row, kernel);
    }
}

// How the composite sweeps the source: the output position (i, y) lands on
// c = c0 + ci i + cy y, r = r0 + ri i + ry y, the two transforms composed.
SourceSweep SweepOf(const RowTransforms& t) {
    const AffineCoefficients &x = t.ar2m, &y = t.br2m, &c = t.am2r, &r = t.bm2r;
    return SourceSweep::Of(c.c1 + c.c2 * x.c1 + c.c3 * y.c1, c.c2 * x.c2 + c.c3 * y.c2,
                           c.c2 * x.c3 + c.c3 * y.c3, r.c1 + r.c2 * x.c1 + r.c3 * y.c1,
                           r.c2 * x.c2 + r.c3 * y.c2, r.c2 * x.c3 + r.c3 * y.c3);
}

}  // namespace

void TransformRow(const CGeoTable& output, const CGeoTable& source, CRasterReader& reader, int32_t row,
                  LineView line) {
    TransformRow(output, source, reader, row, line, BestColumnKernel());
}

void TransformRow(const CGeoTable& output, const CGeoTable& source, CRasterReader& reader, int32_t row,
                  LineView line, ColumnKernel kernel) {
    const bool composable = output.HasTransforms() && source.HasTransforms() && reader.IsOpen() &&
                            line.data && line.width > 0 && line.samples == reader.GetSamples();
    if (!composable) return;
    const RowTransforms t = RowTransforms::Of(output, source);
    reader.Follow(SweepOf(t), row);
    const ColumnInterval iv = CoveredColumns(t, row, line.width, reader.GetWidth(), reader.GetHeight());
    if (iv.Empty()) return;
    ComposeColumns(reader, line, iv, t, row, kernel);
}

void InsertRowData(CRasterReader& reader, LineView line, int32_t outStart, int32_t outEnd, int32_t srcRow,
                   int32_t srcStart, int32_t srcEnd) {
    if (!reader.IsOpen() || !line.data || line.samples != reader.GetSamples()) return;
    if (srcRow < 0 || uint32_t(srcRow) >= reader.GetHeight()) return;
    const uint8_t* src = reader.RowData(uint32_t(srcRow));
    if (!src) return;
    // 64-bit differences: ends far apart must not overflow.
    const int64_t n = int64_t(outEnd) - outStart;
    const int64_t d = int64_t(srcEnd) - srcStart;
    if (n < 0) return;
    const double ratio = double(d) / double(n);
    // Only the steps whose output column lies on the line.
    const int64_t firstStep = std::max<int64_t>(0, -int64_t(outStart));
    const int64_t lastStep = std::min<int64_t>(n, int64_t(line.width) - 1 - outStart);
    const uint32_t bytes = PixelCopyBytes(line.samples);
    const int64_t srcWidth = reader.GetWidth();
    for (int64_t i = firstStep; i <= lastStep; ++i) {
        // Snapped like every position: at i = n the product comes to d within
        // the last bit, and the run ends exactly on srcEnd.
        const int64_t offset = i == 0 ? 0 : int64_t(SnappedTowardZero(double(i) * ratio));
        const int64_t s = int64_t(srcStart) + offset;
        if (s < 0 || s >= srcWidth) continue;
        CopyPixel(src, uint32_t(s), line.data, uint32_t(outStart + i), line.samples, bytes);
    }
}

}  // namespace quilvane
