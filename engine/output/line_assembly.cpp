#include "output/line_assembly.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tables/raster_position.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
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

// Output columns [first, last] (inclusive) whose exact evaluation may land
// inside the source; first > last when none can.
struct Interval {
    int64_t first;
    int64_t last;
};

// Narrows `iv` to the columns i where value(i) = base + slope * i can lie in
// the open interval (-1, limit): every column whose snapped and truncated
// value falls in 0..limit-1 lies there (snapping only ever takes a value
// within the tolerance of -1 or limit out of the image, never one outside
// into it). The band `tol` absorbs the rounding that separates this composed
// form from the evaluation done pixel by pixel.
void Narrow(Interval& iv, double base, double slope, double limit, double tol) {
    if (iv.first > iv.last) return;
    if (!std::isfinite(base) || !std::isfinite(slope) || !std::isfinite(tol)) return;  // keep all
    const double lo = -1.0 - tol;
    const double hi = limit + tol;
    if (slope == 0.0) {
        if (base < lo || base > hi) iv.last = iv.first - 1;
        return;
    }
    double a = (lo - base) / slope;
    double b = (hi - base) / slope;
    if (a > b) std::swap(a, b);
    // Clamp in double before converting, and widen by two columns.
    const double from = std::max(std::floor(a) - 2.0, double(iv.first));
    const double to = std::min(std::ceil(b) + 2.0, double(iv.last));
    if (std::isnan(from) || std::isnan(to)) return;
    if (from > to) {
        iv.last = iv.first - 1;
        return;
    }
    iv.first = int64_t(from);
    iv.last = int64_t(to);
}

Interval CoveredColumns(const CGeoTable& out, const CGeoTable& src, int32_t row, uint32_t width,
                        uint32_t srcWidth, uint32_t srcHeight) {
    Interval iv{0, int64_t(width) - 1};
    if (width == 0) return iv;
    const double n = double(width);
    // Map position of column 0 and its change per column.
    const double x0 = out.GetAr2m(1) + out.GetAr2m(3) * row;
    const double y0 = out.GetBr2m(1) + out.GetBr2m(3) * row;
    const double dx = out.GetAr2m(2);
    const double dy = out.GetBr2m(2);
    // Bounds the magnitudes inside the per-pixel evaluation, whose rounding
    // follows its terms: a large origin cancelled by the row term leaves
    // x0, y0 small but the error large.
    const double span = std::fabs(out.GetAr2m(1)) + std::fabs(out.GetAr2m(3) * row) +
                        std::fabs(out.GetBr2m(1)) + std::fabs(out.GetBr2m(3) * row) +
                        (std::fabs(dx) + std::fabs(dy)) * n;

    const double c1 = src.GetAm2r(1), c2 = src.GetAm2r(2), c3 = src.GetAm2r(3);
    const double r1 = src.GetBm2r(1), r2 = src.GetBm2r(2), r3 = src.GetBm2r(3);
    // Relative 1e-9 of every magnitude involved is many orders above double
    // rounding, and 1e-3 pixel covers values near zero.
    const double tolC = 1e-9 * (std::fabs(c1) + (std::fabs(c2) + std::fabs(c3)) * span) + 1e-3;
    const double tolR = 1e-9 * (std::fabs(r1) + (std::fabs(r2) + std::fabs(r3)) * span) + 1e-3;
    Narrow(iv, c1 + c2 * x0 + c3 * y0, c2 * dx + c3 * dy, double(srcWidth), tolC);
    Narrow(iv, r1 + r2 * x0 + r3 * y0, r2 * dx + r3 * dy, double(srcHeight), tolR);
    return iv;
}

// One fitted transform, evaluated exactly as CGeoTable evaluates it (same
// operations in the same order, same snapping and truncation), but inline:
// this runs for every covered output pixel.
struct Affine {
    double c1, c2, c3;
    double Eval(double x, double y) const {
        double t = c2 * x;
        t = c3 * y + t;
        return c1 + t;
    }
    int32_t EvalTruncated(double x, double y) const { return RasterIndex(Eval(x, y)); }
};

struct RowTransforms {
    Affine ar2m, br2m, am2r, bm2r;
};

RowTransforms Coefficients(const CGeoTable& out, const CGeoTable& src) {
    return RowTransforms{{out.GetAr2m(1), out.GetAr2m(2), out.GetAr2m(3)},
                         {out.GetBr2m(1), out.GetBr2m(2), out.GetBr2m(3)},
                         {src.GetAm2r(1), src.GetAm2r(2), src.GetAm2r(3)},
                         {src.GetBm2r(1), src.GetBm2r(2), src.GetBm2r(3)}};
}

// Evaluates the columns of `iv` one by one; `Map` gives the source (column,
// row) of an output column.
template <typename Map>
void TransformColumns(CRasterReader& reader, LineView line, Interval iv, Map map) {
    const uint32_t w = reader.GetWidth();
    const uint32_t h = reader.GetHeight();
    const uint32_t n = PixelCopyBytes(line.samples);
    uint32_t heldRow = 0;
    const uint8_t* held = nullptr;
    bool heldValid = false;
    for (int64_t col = iv.first; col <= iv.last; ++col) {
        const int32_t i = int32_t(col);
        int32_t c, r;
        map(i, c, r);
        if (uint32_t(r) >= h) continue;
        if (uint32_t(c) >= w) continue;
        if (!heldValid || heldRow != uint32_t(r)) {
            held = reader.RowData(uint32_t(r));
            heldRow = uint32_t(r);
            heldValid = true;
        }
        if (!held) continue;
        CopyPixel(held, uint32_t(c), line.data, uint32_t(i), line.samples, n);
    }
}

constexpr int kChunk = 256;

#if defined(__SSE2__)
// RasterIndex on two lanes: copysign(kWholeTolerance, v) is the sign bit of v
// or'ed into the tolerance.
inline __m128i RasterIndexSse2(__m128d v) {
    const __m128d sign = _mm_and_pd(v, _mm_set1_pd(-0.0));
    return _mm_cvttpd_epi32(_mm_add_pd(v, _mm_or_pd(sign, _mm_set1_pd(kWholeTolerance))));
}
#endif

// Source (column, row) of output columns first .. first + count - 1 of `row`,
// bit for bit what Affine::Eval / EvalTruncated give one column at a time.
// With SSE2 two columns go at once: the same IEEE operations in the same
// order per lane, the tolerance moved away from zero as RasterIndex does
// (its sign taken from the value with and/or, then one addition), and the
// truncating conversion yields INT32_MIN for a value that is not finite or
// lies outside int32, as RasterIndex does.
// Not on Windows: gcc there does not align the stack for spilled 32-byte
// registers, and the SSE2 path gives the same bits.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define QUILVANE_HAVE_AVX2_PATH 1
// RasterIndex on four lanes, as RasterIndexSse2.
__attribute__((target("avx2"))) inline __m128i RasterIndexAvx2(__m256d v) {
    const __m256d sign = _mm256_and_pd(v, _mm256_set1_pd(-0.0));
    return _mm256_cvttpd_epi32(_mm256_add_pd(v, _mm256_or_pd(sign, _mm256_set1_pd(kWholeTolerance))));
}
// Four columns at once where the processor has AVX2 (no FMA: a fused
// multiply-add would round differently).
__attribute__((target("avx2"))) void EvalChunkAvx2(const RowTransforms& t, int32_t row, int32_t first,
                                                   int count, int32_t* cs, int32_t* rs) {
    const double y = row;
    const __m256d a1 = _mm256_set1_pd(t.ar2m.c1), a2 = _mm256_set1_pd(t.ar2m.c2),
                  a3 = _mm256_set1_pd(t.ar2m.c3 * y);
    const __m256d b1 = _mm256_set1_pd(t.br2m.c1), b2 = _mm256_set1_pd(t.br2m.c2),
                  b3 = _mm256_set1_pd(t.br2m.c3 * y);
    const __m256d m1 = _mm256_set1_pd(t.am2r.c1), m2 = _mm256_set1_pd(t.am2r.c2),
                  m3 = _mm256_set1_pd(t.am2r.c3);
    const __m256d n1 = _mm256_set1_pd(t.bm2r.c1), n2 = _mm256_set1_pd(t.bm2r.c2),
                  n3 = _mm256_set1_pd(t.bm2r.c3);
    // Column numbers as doubles, stepped by adding 4.0: exact for every int32.
    __m256d i = _mm256_set_pd(double(first) + 3.0, double(first) + 2.0, double(first) + 1.0, double(first));
    const __m256d four = _mm256_set1_pd(4.0);
    int k = 0;
    for (; k + 4 <= count; k += 4, i = _mm256_add_pd(i, four)) {
        const __m256d x = _mm256_add_pd(a1, _mm256_add_pd(a3, _mm256_mul_pd(a2, i)));
        const __m256d yy = _mm256_add_pd(b1, _mm256_add_pd(b3, _mm256_mul_pd(b2, i)));
        const __m256d c = _mm256_add_pd(m1, _mm256_add_pd(_mm256_mul_pd(m3, yy), _mm256_mul_pd(m2, x)));
        const __m256d r = _mm256_add_pd(n1, _mm256_add_pd(_mm256_mul_pd(n3, yy), _mm256_mul_pd(n2, x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cs + k), RasterIndexAvx2(c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rs + k), RasterIndexAvx2(r));
    }
    for (; k < count; ++k) {
        const double x = t.ar2m.Eval(first + k, row);
        const double yy = t.br2m.Eval(first + k, row);
        cs[k] = t.am2r.EvalTruncated(x, yy);
        rs[k] = t.bm2r.EvalTruncated(x, yy);
    }
}
#endif

VectorLevel g_level = VectorLevel::Best;

#if defined(QUILVANE_HAVE_AVX2_PATH)
bool HasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

void EvalChunk(const RowTransforms& t, int32_t row, int32_t first, int count, int32_t* cs, int32_t* rs) {
#if defined(QUILVANE_HAVE_AVX2_PATH)
    if (g_level >= VectorLevel::Avx2 && HasAvx2()) {
        EvalChunkAvx2(t, row, first, count, cs, rs);
        return;
    }
#endif
    int k = 0;
#if defined(__SSE2__)
    if (g_level >= VectorLevel::Sse2) {
        const double y = row;
        // c3 * y is the same product for every column of the row.
        const double ax = t.ar2m.c3 * y, bx = t.br2m.c3 * y;
        const __m128d a1 = _mm_set1_pd(t.ar2m.c1), a2 = _mm_set1_pd(t.ar2m.c2), a3 = _mm_set1_pd(ax);
        const __m128d b1 = _mm_set1_pd(t.br2m.c1), b2 = _mm_set1_pd(t.br2m.c2), b3 = _mm_set1_pd(bx);
        const __m128d m1 = _mm_set1_pd(t.am2r.c1), m2 = _mm_set1_pd(t.am2r.c2), m3 = _mm_set1_pd(t.am2r.c3);
        const __m128d n1 = _mm_set1_pd(t.bm2r.c1), n2 = _mm_set1_pd(t.bm2r.c2), n3 = _mm_set1_pd(t.bm2r.c3);
        __m128d i = _mm_set_pd(double(first) + 1.0, double(first));
        const __m128d two = _mm_set1_pd(2.0);
        for (; k + 2 <= count; k += 2, i = _mm_add_pd(i, two)) {
            const __m128d x = _mm_add_pd(a1, _mm_add_pd(a3, _mm_mul_pd(a2, i)));
            const __m128d yy = _mm_add_pd(b1, _mm_add_pd(b3, _mm_mul_pd(b2, i)));
            const __m128d c = _mm_add_pd(m1, _mm_add_pd(_mm_mul_pd(m3, yy), _mm_mul_pd(m2, x)));
            const __m128d r = _mm_add_pd(n1, _mm_add_pd(_mm_mul_pd(n3, yy), _mm_mul_pd(n2, x)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cs + k), RasterIndexSse2(c));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rs + k), RasterIndexSse2(r));
        }
    }
#endif
    for (; k < count; ++k) {
        const double x = t.ar2m.Eval(first + k, row);
        const double yy = t.br2m.Eval(first + k, row);
        cs[k] = t.am2r.EvalTruncated(x, yy);
        rs[k] = t.bm2r.EvalTruncated(x, yy);
    }
}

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

// The choices of TransformColumns, in chunks: the columns of a chunk are
// evaluated together, then a first pass finds each source pixel and asks the
// memory for it ahead of time, and a second copies. A rotated source puts
// nearly every pixel on another source row, and waiting for each of them in
// turn would dominate. Should the cache drop a block during the first pass,
// the chunk's pixels are fetched again one at a time. fixedSamples is the
// pixel size when it is known at compile time, else 0.
template <uint32_t n, uint16_t fixedSamples>
void TransformColumnsChunkedN(CRasterReader& reader, LineView line, Interval iv, const RowTransforms& t,
                              int32_t row) {
    if (fixedSamples) line.samples = fixedSamples;  // the same value, now a constant
    const uint32_t w = reader.GetWidth();
    const uint32_t h = reader.GetHeight();
    int32_t cs[kChunk], rs[kChunk];
    const uint8_t* from[kChunk];
    for (int64_t first = iv.first; first <= iv.last; first += kChunk) {
        const int count = int(std::min<int64_t>(kChunk, iv.last - first + 1));
        EvalChunk(t, row, int32_t(first), count, cs, rs);
        // A chunk that stays on one source row (an aligned source) needs
        // neither the prefetching nor the pointer list.
        if (SameRow(rs, count)) {
            if (uint32_t(rs[0]) >= h) continue;
            const uint8_t* src = reader.RowData(uint32_t(rs[0]));
            if (!src) continue;
            uint8_t* out = line.data + size_t(first) * line.samples;
            for (int k = 0; k < count; ++k)
                if (uint32_t(cs[k]) < w) CopyPixel(src, uint32_t(cs[k]), out, uint32_t(k), line.samples, n);
            continue;
        }
        // from[k]: the source pixel of column first + k, or nullptr when it
        // takes none. heldRow starts at -1, which no valid row equals.
        const uint64_t evictions = reader.CacheEvictions();
        int32_t heldRow = -1;
        const uint8_t* held = nullptr;
        for (int k = 0; k < count; ++k) {
            from[k] = nullptr;
            if (uint32_t(rs[k]) >= h || uint32_t(cs[k]) >= w) continue;
            if (rs[k] != heldRow) {
                held = reader.RowData(uint32_t(rs[k]));
                heldRow = rs[k];
            }
            if (!held) continue;
            from[k] = held + size_t(uint32_t(cs[k])) * line.samples;
            Prefetch(from[k]);
        }
        if (reader.CacheEvictions() == evictions) {
            uint8_t* out = line.data + size_t(first) * line.samples;
            for (int k = 0; k < count; ++k)
                if (from[k]) CopyPixel(from[k], 0, out, uint32_t(k), line.samples, n);
            continue;
        }
        uint32_t heldAt = 0;
        bool heldValid = false;
        for (int k = 0; k < count; ++k) {
            const uint32_t c = uint32_t(cs[k]), r = uint32_t(rs[k]);
            if (r >= h || c >= w) continue;
            if (!heldValid || heldAt != r) {
                held = reader.RowData(r);
                heldAt = r;
                heldValid = true;
            }
            if (held) CopyPixel(held, c, line.data, uint32_t(first + k), line.samples, n);
        }
    }
}

// The pixel size as a constant where it is common, so the inner loops carry
// no test of the copy's width and no multiplication by the pixel size.
void TransformColumnsChunked(CRasterReader& reader, LineView line, Interval iv, const RowTransforms& t,
                             int32_t row) {
    switch (line.samples) {
        case 1: return TransformColumnsChunkedN<1, 1>(reader, line, iv, t, row);
        case 2: return TransformColumnsChunkedN<2, 2>(reader, line, iv, t, row);
        case 3: return TransformColumnsChunkedN<3, 3>(reader, line, iv, t, row);
        default: return TransformColumnsChunkedN<3, 0>(reader, line, iv, t, row);
    }
}

bool Composable(const CGeoTable& out, const CGeoTable& src, const CRasterReader& reader,
                const LineView& line) {
    return out.HasTransforms() && src.HasTransforms() && reader.IsOpen() && line.data && line.width > 0 &&
           line.samples == reader.GetSamples();
}

}  // namespace

void EvaluateColumns(const double output[6], const double source[6], int32_t row, int32_t first, int count,
                     int32_t* columns, int32_t* rows) {
    const RowTransforms t{{output[0], output[1], output[2]},
                          {output[3], output[4], output[5]},
                          {source[0], source[1], source[2]},
                          {source[3], source[4], source[5]}};
    for (int done = 0; done < count; done += kChunk)
        EvalChunk(t, row, first + done, std::min(kChunk, count - done), columns + done, rows + done);
}

VectorLevel SetVectorLevel(VectorLevel level) {
    const VectorLevel before = g_level;
    g_level = level;
    return before;
}

void TransformRow(const CGeoTable& output, const CGeoTable& source, CRasterReader& reader, int32_t row,
                  LineView line) {
    if (!Composable(output, source, reader, line)) return;
    const Interval iv =
        CoveredColumns(output, source, row, line.width, reader.GetWidth(), reader.GetHeight());
    if (iv.first > iv.last) return;
    TransformColumnsChunked(reader, line, iv, Coefficients(output, source), row);
}

void TransformRowPerPixel(const CGeoTable& output, const CGeoTable& source, CRasterReader& reader,
                          int32_t row, LineView line) {
    if (!Composable(output, source, reader, line)) return;
    TransformColumns(reader, line, Interval{0, int64_t(line.width) - 1},
                     [&output, &source, row](int32_t i, int32_t& c, int32_t& r) {
                         const double x = output.EvalAr2m(i, row);
                         const double y = output.EvalBr2m(i, row);
                         c = source.EvalAm2r(x, y);
                         r = source.EvalBm2r(x, y);
                     });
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
