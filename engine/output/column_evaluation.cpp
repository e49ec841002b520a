/*
 * Builds the four transforms of an output row and runs the column kernels that map output columns
 * to source pixels. The scalar kernel walks columns one at a time through AffineCoefficients; the
 * SSE2 and AVX2 kernels handle two or four columns per iteration and pass the leftover columns to
 * the scalar kernel. Compile-time macros from the header decide which vector kernels exist, and
 * AVX2 is also checked at run time. RunnableColumnKernels lists them scalar first, and
 * BestColumnKernel picks the last entry once and caches it.
 */
#include "output/column_evaluation.h"

#if defined(QUILVANE_HAVE_SSE2_COLUMNS)
#include <emmintrin.h>
#endif
#if defined(QUILVANE_HAVE_AVX2_COLUMNS)
#include <immintrin.h>
#endif

namespace quilvane {

// Coefficients 1..3 become c1..c3: raster-to-metres from the output table, metres-to-raster from
// the source table.
RowTransforms RowTransforms::Of(const CGeoTable& output, const CGeoTable& source) {
    return RowTransforms{{output.GetAr2m(1), output.GetAr2m(2), output.GetAr2m(3)},
                         {output.GetBr2m(1), output.GetBr2m(2), output.GetBr2m(3)},
                         {source.GetAm2r(1), source.GetAm2r(2), source.GetAm2r(3)},
                         {source.GetBm2r(1), source.GetBm2r(2), source.GetBm2r(3)}};
}

// Column first + k is the x argument and row the y argument; the resulting metre position feeds
// both source transforms. A count of 0, as the vector kernels may pass for their tail, writes
// nothing.
void EvaluateColumnsScalar(const RowTransforms& t, int32_t row, int32_t first, int count, int32_t* columns,
                           int32_t* rows) {
    for (int k = 0; k < count; ++k) {
        const double x = t.ar2m.Eval(first + k, row);
        const double y = t.br2m.Eval(first + k, row);
        columns[k] = t.am2r.EvalContaining(x, y);
        rows[k] = t.bm2r.EvalContaining(x, y);
    }
}

// The vector kernels do the same IEEE operations in the same order per lane:
// c3 * row is the same product for every column, column numbers are stepped
// as doubles (exact for every int32), the tolerance is moved away from zero
// as RasterIndex does (its sign taken from the value with and/or, then one
// addition), and the truncating conversion yields INT32_MIN for a value that
// is not finite or lies outside int32, as RasterIndex does. A value below
// -kWholeTolerance is made a NaN (its bits or-ed with the comparison's mask),
// which converts to INT32_MIN too, as ContainingIndex gives. No FMA: a fused
// multiply-add would round differently.

#if defined(QUILVANE_HAVE_SSE2_COLUMNS)
namespace {

inline __m128i ContainingIndexSse2(__m128d v) {
    // And-ing with -0.0 keeps only each lane's sign bit.
    const __m128d sign = _mm_and_pd(v, _mm_set1_pd(-0.0));
    // The tolerance takes v's sign before one addition, so -2.5 becomes -2.5 - kWholeTolerance,
    // away from zero.
    const __m128d moved = _mm_add_pd(v, _mm_or_pd(sign, _mm_set1_pd(kWholeTolerance)));
    // Lanes below -kWholeTolerance get an all-ones mask; or-ed into the value, it makes that lane
    // a NaN. A NaN lane compares false and stays NaN.
    const __m128d below = _mm_cmplt_pd(v, _mm_set1_pd(-kWholeTolerance));
    // Both truncated int32 results land in the low 64 bits; a NaN or out-of-range lane converts to
    // INT32_MIN.
    return _mm_cvttpd_epi32(_mm_or_pd(moved, below));
}

}  // namespace

void EvaluateColumnsSse2(const RowTransforms& t, int32_t row, int32_t first, int count, int32_t* columns,
                         int32_t* rows) {
    const double y = row;
    // c3 * row is computed once, the same product Eval forms for every column, and a1 + (a3 + a2 *
    // i) keeps Eval's order c1 + (c3 * y + c2 * x).
    const __m128d a1 = _mm_set1_pd(t.ar2m.c1), a2 = _mm_set1_pd(t.ar2m.c2), a3 = _mm_set1_pd(t.ar2m.c3 * y);
    const __m128d b1 = _mm_set1_pd(t.br2m.c1), b2 = _mm_set1_pd(t.br2m.c2), b3 = _mm_set1_pd(t.br2m.c3 * y);
    const __m128d m1 = _mm_set1_pd(t.am2r.c1), m2 = _mm_set1_pd(t.am2r.c2), m3 = _mm_set1_pd(t.am2r.c3);
    const __m128d n1 = _mm_set1_pd(t.bm2r.c1), n2 = _mm_set1_pd(t.bm2r.c2), n3 = _mm_set1_pd(t.bm2r.c3);
    // _mm_set_pd takes the high lane first, so lane 0 holds column first and lane 1 holds first +
    // 1.
    __m128d i = _mm_set_pd(double(first) + 1.0, double(first));
    const __m128d two = _mm_set1_pd(2.0);
    int k = 0;
    // For count 5, pairs start at k = 0 and 2, leaving column 4 to the scalar kernel.
    for (; k + 2 <= count; k += 2, i = _mm_add_pd(i, two)) {
        const __m128d x = _mm_add_pd(a1, _mm_add_pd(a3, _mm_mul_pd(a2, i)));
        const __m128d yy = _mm_add_pd(b1, _mm_add_pd(b3, _mm_mul_pd(b2, i)));
        const __m128d c = _mm_add_pd(m1, _mm_add_pd(_mm_mul_pd(m3, yy), _mm_mul_pd(m2, x)));
        const __m128d r = _mm_add_pd(n1, _mm_add_pd(_mm_mul_pd(n3, yy), _mm_mul_pd(n2, x)));
        // Only the low 64 bits are stored, exactly two int32 results.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(columns + k), ContainingIndexSse2(c));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows + k), ContainingIndexSse2(r));
    }
    EvaluateColumnsScalar(t, row, first + k, count - k, columns + k, rows + k);
}
#endif

#if defined(QUILVANE_HAVE_AVX2_COLUMNS)
namespace {

// The target attribute compiles AVX2 code in these functions only, which is why callers check
// HasAvx2 before running them.
__attribute__((target("avx2"))) inline __m128i ContainingIndexAvx2(__m256d v) {
    const __m256d sign = _mm256_and_pd(v, _mm256_set1_pd(-0.0));
    const __m256d moved = _mm256_add_pd(v, _mm256_or_pd(sign, _mm256_set1_pd(kWholeTolerance)));
    // _CMP_LT_OQ is false for NaN, matching _mm_cmplt_pd in the SSE2 helper.
    const __m256d below = _mm256_cmp_pd(v, _mm256_set1_pd(-kWholeTolerance), _CMP_LT_OQ);
    return _mm256_cvttpd_epi32(_mm256_or_pd(moved, below));
}

bool HasAvx2() {
    // The static local queries the processor once, on first use.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace

__attribute__((target("avx2"))) void EvaluateColumnsAvx2(const RowTransforms& t, int32_t row, int32_t first,
                                                         int count, int32_t* columns, int32_t* rows) {
    const double y = row;
    const __m256d a1 = _mm256_set1_pd(t.ar2m.c1), a2 = _mm256_set1_pd(t.ar2m.c2),
                  a3 = _mm256_set1_pd(t.ar2m.c3 * y);
    const __m256d b1 = _mm256_set1_pd(t.br2m.c1), b2 = _mm256_set1_pd(t.br2m.c2),
                  b3 = _mm256_set1_pd(t.br2m.c3 * y);
    const __m256d m1 = _mm256_set1_pd(t.am2r.c1), m2 = _mm256_set1_pd(t.am2r.c2),
                  m3 = _mm256_set1_pd(t.am2r.c3);
    const __m256d n1 = _mm256_set1_pd(t.bm2r.c1), n2 = _mm256_set1_pd(t.bm2r.c2),
                  n3 = _mm256_set1_pd(t.bm2r.c3);
    // Lanes run from low to high: first, first + 1, first + 2, first + 3.
    __m256d i = _mm256_set_pd(double(first) + 3.0, double(first) + 2.0, double(first) + 1.0, double(first));
    const __m256d four = _mm256_set1_pd(4.0);
    int k = 0;
    // For count 10, groups start at k = 0 and 4, leaving two columns to the scalar kernel.
    for (; k + 4 <= count; k += 4, i = _mm256_add_pd(i, four)) {
        const __m256d x = _mm256_add_pd(a1, _mm256_add_pd(a3, _mm256_mul_pd(a2, i)));
        const __m256d yy = _mm256_add_pd(b1, _mm256_add_pd(b3, _mm256_mul_pd(b2, i)));
        const __m256d c = _mm256_add_pd(m1, _mm256_add_pd(_mm256_mul_pd(m3, yy), _mm256_mul_pd(m2, x)));
        const __m256d r = _mm256_add_pd(n1, _mm256_add_pd(_mm256_mul_pd(n3, yy), _mm256_mul_pd(n2, x)));
        // The 128-bit result holds four int32 values; the unaligned store places them at any
        // column offset.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + k), ContainingIndexAvx2(c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + k), ContainingIndexAvx2(r));
    }
    EvaluateColumnsScalar(t, row, first + k, count - k, columns + k, rows + k);
}
#endif

std::vector<NamedColumnKernel> RunnableColumnKernels() {
    // The scalar kernel is always listed, so the vector is never empty and back() in
    // BestColumnKernel is valid.
    std::vector<NamedColumnKernel> kernels{{"scalar", EvaluateColumnsScalar}};
#if defined(QUILVANE_HAVE_SSE2_COLUMNS)
    kernels.push_back({"sse2", EvaluateColumnsSse2});
#endif
#if defined(QUILVANE_HAVE_AVX2_COLUMNS)
    if (HasAvx2()) kernels.push_back({"avx2", EvaluateColumnsAvx2});
#endif
    return kernels;
}

ColumnKernel BestColumnKernel() {
    // The choice is made on the first call and reused: AVX2 when the processor has it, otherwise
    // SSE2 when built, otherwise scalar.
    static const ColumnKernel best = RunnableColumnKernels().back().evaluate;
    return best;
}

}  // namespace quilvane
