/*
 * Implements the 1-based dense matrix: copying, bounds-checked access, resizing, multiplication
 * and Gauss-Jordan inversion. Elements live in the three-slot Inline array or, past three, in
 * Heap, and Begin() picks whichever holds them, so every routine reaches storage through Begin()
 * and Count(). Offset maps (i, j) by the RowMajor flag, which lets Transpose swap the dimensions
 * and flip the flag without moving data. Resize, Multiply and Invert read and write only through
 * Get and Set, whose bounds checks guard each access.
 */
#include "matrix/cmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace quilvane {

// CopyFrom allocates fresh storage sized by other's Count(), so a copy never shares other's Heap
// buffer.
CMatrix::CMatrix(const CMatrix& other) { CopyFrom(other); }

CMatrix& CMatrix::operator=(const CMatrix& other) {
    // The self-check is needed because CopyFrom starts with Allocate, which frees Heap and zeroes
    // Inline before the elements would be read back.
    if (this != &other) CopyFrom(other);
    return *this;
}

// Default member initialisers have already made this an empty inline matrix, so the move
// assignment takes over other's state.
CMatrix::CMatrix(CMatrix&& other) noexcept { *this = std::move(other); }

CMatrix& CMatrix::operator=(CMatrix&& other) noexcept {
    if (this == &other) return *this;
    Heap = std::move(other.Heap);
    // Inline lives inside the object, so it is copied rather than moved; when Heap holds the
    // elements, Begin() ignores these copied slots.
    std::copy(other.Inline, other.Inline + kInlineElements, Inline);
    Rows = other.Rows;
    Cols = other.Cols;
    RowMajor = other.RowMajor;
    // The moved-from matrix has lost its Heap, so its dimensions must become 0: otherwise Count()
    // could exceed 3 while Begin() points at the three Inline slots.
    other.Rows = other.Cols = 0;
    return *this;
}

// Inline is zeroed every time; for more than three elements the value-initialised new[] zeroes the
// heap block, so a 1x3 stays inline while a 2x2 goes to Heap.
void CMatrix::Allocate(size_t count) {
    Heap.reset();
    std::fill(Inline, Inline + kInlineElements, 0.0);
    if (count > kInlineElements) Heap.reset(new double[count]());
}

void CMatrix::CopyFrom(const CMatrix& other) {
    Allocate(other.Count());
    std::copy(other.Begin(), other.Begin() + other.Count(), Begin());
    Rows = other.Rows;
    Cols = other.Cols;
    RowMajor = other.RowMajor;
}

// For a 2x3 matrix, (1, 2) is at 0 * 3 + 1 = 1 row-major but at 1 * 2 + 0 = 2 column-major.
int32_t CMatrix::IndexOf(int32_t i, int32_t j) const {
    return RowMajor ? (i - 1) * Cols + (j - 1) : (j - 1) * Rows + (i - 1);
}

size_t CMatrix::Offset(int32_t i, int32_t j) const {
    // Same position as IndexOf, computed wide so no product can overflow.
    const size_t r = static_cast<size_t>(i - 1), c = static_cast<size_t>(j - 1);
    return RowMajor ? r * static_cast<size_t>(Cols) + c : c * static_cast<size_t>(Rows) + r;
}

double CMatrix::Get(int32_t i, int32_t j) const {
    if (i < 1 || i > Rows || j < 1 || j > Cols) return 0.0;
    return Begin()[Offset(i, j)];
}

bool CMatrix::Set(int32_t i, int32_t j, double value) {
    if (i < 1 || i > Rows || j < 1 || j > Cols) return false;
    Begin()[Offset(i, j)] = value;
    return true;
}

CMatrix& CMatrix::Scale(double factor) {
    double* d = Begin();
    for (size_t k = 0; k < Count(); ++k) d[k] *= factor;
    return *this;
}

// For a 2x3 row-major matrix, (1, 2) sits at position 1; the 3x2 column-major result finds its (2,
// 1) at 0 * 3 + 1 = 1, the same element.
CMatrix CMatrix::Transpose() const {
    CMatrix result(*this);
    std::swap(result.Rows, result.Cols);
    result.RowMajor = !RowMajor;
    return result;
}

void CMatrix::Resize(int32_t rows, int32_t cols, bool keep) {
    // A negative dimension cannot describe storage; treat it as empty.
    if (rows < 0) rows = 0;
    if (cols < 0) cols = 0;
    // Building a separate matrix keeps the old elements readable through Get while they are copied
    // across.
    CMatrix fresh;
    fresh.Rows = rows;
    fresh.Cols = cols;
    fresh.RowMajor = RowMajor;
    fresh.Allocate(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    if (keep) {
        const int32_t keepRows = rows < Rows ? rows : Rows;
        const int32_t keepCols = cols < Cols ? cols : Cols;
        for (int32_t i = 1; i <= keepRows; ++i)
            for (int32_t j = 1; j <= keepCols; ++j) fresh.Set(i, j, Get(i, j));
    }
    *this = std::move(fresh);
}

CMatrix CMatrix::Multiply(const CMatrix& other) const {
    CMatrix result;
    if (Cols != other.Rows) return result;
    // A zeroed result lets each Set below accumulate its sum starting from 0.0.
    result.Resize(Rows, other.Cols, false);
    // Each sum starts at 0.0 and runs over increasing k, so products are
    // reproducible to the bit.
    for (int32_t i = 1; i <= Rows; ++i)
        for (int32_t j = 1; j <= other.Cols; ++j)
            for (int32_t k = 1; k <= Cols; ++k)
                result.Set(i, j, result.Get(i, j) + Get(i, k) * other.Get(k, j));
    return result;
}

// Elimination runs on the copy m, with inv starting as the identity, so *this changes only at the
// final move.
bool CMatrix::Invert() {
    if (Rows != Cols) return false;
    const int32_t n = Rows;
    CMatrix m(*this);
    CMatrix inv;
    inv.Resize(n, n, false);
    for (int32_t d = 1; d <= n; ++d) inv.Set(d, d, 1.0);

    // For [[0, 1], [1, 0]], pivot 1 is zero, rows 1 and 2 are exchanged in both m and inv, m
    // becomes the identity and inv ends as the original matrix.
    for (int32_t p = 1; p <= n; ++p) {
        if (m.Get(p, p) == 0.0) {
            // Only an exactly zero pivot is exchanged, so every matrix that
            // eliminates without one gives bit-identical results. Rows below p
            // are already clear in columns 1..p-1, so any of them may serve.
            int32_t r = p + 1;
            while (r <= n && m.Get(r, p) == 0.0) ++r;
            if (r > n) return false;  // singular
            // Whole rows of inv are exchanged along with m, so inv records the exchange.
            for (int32_t j = 1; j <= n; ++j) {
                const double mp = m.Get(p, j);
                m.Set(p, j, m.Get(r, j));
                m.Set(r, j, mp);
                const double ip = inv.Get(p, j);
                inv.Set(p, j, inv.Get(r, j));
                inv.Set(r, j, ip);
            }
        }
        const double a = m.Get(p, p);
        if (a != 1.0) {
            const double f = 1.0 / a;
            for (int32_t j = 1; j <= n; ++j) {
                inv.Set(p, j, inv.Get(p, j) * f);
                m.Set(p, j, m.Get(p, j) * f);
            }
        }
        // Every other row, above and below p, is cleared in column p; rows whose factor is already
        // 0.0 are left untouched.
        for (int32_t r = 1; r <= n; ++r) {
            if (r == p) continue;
            const double factor = m.Get(r, p);
            if (factor == 0.0) continue;
            for (int32_t k = 1; k <= n; ++k) {
                m.Set(r, k, m.Get(r, k) - m.Get(p, k) * factor);
                inv.Set(r, k, inv.Get(r, k) - inv.Get(p, k) * factor);
            }
        }
    }
    // Overflow or non-finite input leaves no usable inverse.
    const double* d = inv.Begin();
    for (size_t k = 0; k < inv.Count(); ++k)
        if (!std::isfinite(d[k])) return false;
    *this = std::move(inv);
    return true;
}

}  // namespace quilvane
