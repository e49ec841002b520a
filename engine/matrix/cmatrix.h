// Dense matrix of doubles with 1-based indices; the affine fits are computed on it.
// A value: one thread at a time per matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quilvane {

// Owns its elements; copies are deep. Transposing flips the storage-order flag
// instead of moving elements, so storage order is part of the value.
// Up to three elements (every table's coefficient vectors) live inside the
// object: an archive of 10^5 tables then costs no allocation per vector.
class CMatrix {
public:
    CMatrix() = default;
    CMatrix(const CMatrix& other);
    CMatrix& operator=(const CMatrix& other);
    CMatrix(CMatrix&& other) noexcept;
    CMatrix& operator=(CMatrix&& other) noexcept;
    virtual ~CMatrix() = default;

    int32_t RowCount() const { return Rows; }
    int32_t ColCount() const { return Cols; }
    bool IsRowMajor() const { return RowMajor; }
    // The elements in storage order (see IndexOf).
    std::vector<double> Storage() const { return std::vector<double>(Begin(), Begin() + Count()); }

    // Storage position of (i, j); both must lie inside the matrix.
    int32_t IndexOf(int32_t i, int32_t j) const;
    // Element (i, j), or 0.0 outside the matrix.
    double Get(int32_t i, int32_t j) const;
    // Stores value at (i, j); false (and nothing stored) outside the matrix.
    bool Set(int32_t i, int32_t j, double value);
    // Multiplies every element in place; returns this matrix.
    CMatrix& Scale(double factor);
    // A copy with Rows and Cols swapped and the storage-order flag flipped;
    // the storage itself is copied unchanged.
    CMatrix Transpose() const;
    // Fresh storage of rows x cols (negative counts as 0), storage order kept.
    // keep: elements inside both the old and new dimensions survive; the rest
    // are 0.0.
    void Resize(int32_t rows, int32_t cols, bool keep);
    // this x other; an empty matrix when the inner dimensions differ.
    CMatrix Multiply(const CMatrix& other) const;
    // Gauss-Jordan inverse in place. Rows are exchanged only when a pivot is
    // exactly 0.0; false (matrix unchanged) when the matrix is not square, is
    // singular, or the inverse would hold a non-finite element.
    bool Invert();

private:
    static constexpr size_t kInlineElements = 3;

    size_t Offset(int32_t i, int32_t j) const;
    size_t Count() const { return size_t(Rows) * size_t(Cols); }
    double* Begin() { return Heap ? Heap.get() : Inline; }
    const double* Begin() const { return Heap ? Heap.get() : Inline; }
    // Fresh zeroed storage for `count` elements.
    void Allocate(size_t count);
    void CopyFrom(const CMatrix& other);

    double Inline[kInlineElements] = {};
    std::unique_ptr<double[]> Heap;  // set when the elements do not fit Inline
    int32_t Rows = 0;
    int32_t Cols = 0;
    bool RowMajor = false;
};

}  // namespace quilvane
