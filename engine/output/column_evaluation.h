// Column evaluation: where the pixels of a run of output columns come from.
// For each column i of an output row, X, Y = the output table's raster to
// metres (i, row), then the source table's metres to raster (X, Y), snapped
// to the pixel that contains it (ContainingIndex). A scalar kernel
// and vector kernels compute it; every kernel gives the same bits, they
// differ in speed only.
// Threading: the kernels are pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include "tables/cgeotable.h"
#include "tables/raster_position.h"

namespace quilvane {

// One fitted transform, evaluated exactly as CGeoTable evaluates it (same
// operations in the same order, same snapping and truncation), but inline:
// this runs for every covered output pixel.
struct AffineCoefficients {
    double c1, c2, c3;
    double Eval(double x, double y) const {
        double t = c2 * x;
        t = c3 * y + t;
        return c1 + t;
    }
    int32_t EvalContaining(double x, double y) const { return ContainingIndex(Eval(x, y)); }
};

// The four transforms of one output row from one source: the output table's
// raster to metres (ar2m, br2m) and the source table's metres to raster
// (am2r, bm2r).
struct RowTransforms {
    AffineCoefficients ar2m, br2m, am2r, bm2r;

    static RowTransforms Of(const CGeoTable& output, const CGeoTable& source);
};

// Source column and row of output columns first .. first + count - 1 of
// `row`, into columns[0 .. count-1] and rows[0 .. count-1]. A position below
// 0, a value that is not finite or one outside int32 gives INT32_MIN, as
// ContainingIndex does.
using ColumnKernel = void (*)(const RowTransforms& t, int32_t row, int32_t first, int count, int32_t* columns,
                              int32_t* rows);

// One column at a time, through AffineCoefficients: the reference.
void EvaluateColumnsScalar(const RowTransforms& t, int32_t row, int32_t first, int count, int32_t* columns,
                           int32_t* rows);

#if defined(__SSE2__)
#define QUILVANE_HAVE_SSE2_COLUMNS 1
// Two columns at once in SSE2 registers.
void EvaluateColumnsSse2(const RowTransforms& t, int32_t row, int32_t first, int count, int32_t* columns,
                         int32_t* rows);
#endif

// Not on Windows: gcc there does not align the stack for spilled 32-byte
// registers, and the SSE2 kernel gives the same bits.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define QUILVANE_HAVE_AVX2_COLUMNS 1
// Four columns at once in AVX2 registers. REQUIRES: a processor with AVX2.
void EvaluateColumnsAvx2(const RowTransforms& t, int32_t row, int32_t first, int count, int32_t* columns,
                         int32_t* rows);
#endif

struct NamedColumnKernel {
    const char* name;
    ColumnKernel evaluate;
};

// The kernels of this build that this processor runs, scalar first, the
// fastest last.
std::vector<NamedColumnKernel> RunnableColumnKernels();

// The fastest runnable kernel: the one line assembly uses.
ColumnKernel BestColumnKernel();

}  // namespace quilvane
