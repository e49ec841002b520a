/*
 * Checks CMatrix, a matrix addressed from (1, 1) that stores its elements column by column unless
 * a transpose has made it row-major. Transpose only swaps the dimensions and flips the storage
 * flag over the same storage, so Resize, IndexOf, Get and Multiply are each tested on both orders.
 * Access outside the matrix reads 0 and writes nothing, mismatched products give an empty matrix,
 * and a refused Invert leaves the matrix as it was. Inversion is checked against known inverses,
 * including ones whose pivots need row exchanges, and bit for bit against plain Gauss-Jordan
 * elimination when no pivot is zero.
 */
#include "matrix/cmatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace quilvane::test {
namespace {

// Column-major matrix from rows written out as in a textbook.
CMatrix FromRows(std::initializer_list<std::initializer_list<double>> rows) {
    CMatrix m;
    // The column count comes from the first row; Resize with false leaves every element 0, so only
    // the written ones matter.
    m.Resize(static_cast<int32_t>(rows.size()), static_cast<int32_t>(rows.begin()->size()), false);
    int32_t i = 1;
    for (const auto& row : rows) {
        int32_t j = 1;
        for (double v : row) m.Set(i, j++, v);
        ++i;
    }
    return m;
}

// An ASSERT failure here returns only from this helper; the calling test records it as fatal but
// keeps running.
void ExpectElements(const CMatrix& m, std::initializer_list<std::initializer_list<double>> rows) {
    ASSERT_EQ(m.RowCount(), static_cast<int32_t>(rows.size()));
    int32_t i = 1;
    for (const auto& row : rows) {
        ASSERT_EQ(m.ColCount(), static_cast<int32_t>(row.size()));
        int32_t j = 1;
        for (double v : row) {
            EXPECT_DOUBLE_EQ(m.Get(i, j), v) << "at (" << i << ", " << j << ")";
            ++j;
        }
        ++i;
    }
}

// Compares bytes, so -0.0 differs from 0.0 and a NaN equals itself, which == cannot show.
bool BitEqual(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(CMatrix, NewMatrixIsEmptyAndReadsZeroEverywhere) {
    CMatrix m;
    EXPECT_EQ(m.RowCount(), 0);
    EXPECT_EQ(m.ColCount(), 0);
    EXPECT_FALSE(m.IsRowMajor());
    // An empty matrix has no (1, 1): reading it gives 0 and writing it is refused.
    EXPECT_EQ(m.Get(1, 1), 0.0);
    EXPECT_FALSE(m.Set(1, 1, 5.0));
}

TEST(CMatrix, IndexOfFollowsStorageOrder) {
    CMatrix columnMajor;
    columnMajor.Resize(4, 5, false);
    // The zero-based offset is (j - 1) x rows + (i - 1) = 2 x 4 + 1 = 9; for the row-major 4 x 5
    // below it is (i - 1) x cols + (j - 1) = 1 x 5 + 2 = 7.
    EXPECT_EQ(columnMajor.IndexOf(2, 3), 9);
    CMatrix source;
    source.Resize(5, 4, false);
    const CMatrix rowMajor = source.Transpose();
    ASSERT_TRUE(rowMajor.IsRowMajor());
    ASSERT_EQ(rowMajor.RowCount(), 4);
    EXPECT_EQ(rowMajor.IndexOf(2, 3), 7);
}

TEST(CMatrix, GetAndSetOutsideTheMatrixChangeNothing) {
    CMatrix m = FromRows({{1, 2}, {3, 4}});
    const std::vector<double> before = m.Storage();
    // Zero, negative and INT32_MAX indices must all be refused without wrapping around into a
    // valid offset.
    for (auto [i, j] : {std::pair{0, 1}, {1, 0}, {3, 1}, {1, 3}, {-1, -1}, {INT32_MAX, 1}}) {
        EXPECT_FALSE(m.Set(i, j, 9.0)) << i << "," << j;
        EXPECT_EQ(m.Get(i, j), 0.0) << i << "," << j;
    }
    EXPECT_EQ(m.Storage(), before);
}

TEST(CMatrix, TransposeSwapsDimensionsAndKeepsStorage) {
    const CMatrix m = FromRows({{1, 2, 3}, {4, 5, 6}});
    const CMatrix t = m.Transpose();
    EXPECT_EQ(t.RowCount(), 3);
    EXPECT_EQ(t.ColCount(), 2);
    EXPECT_TRUE(t.IsRowMajor());
    // The whole storage is compared: transposing moves no element.
    EXPECT_EQ(t.Storage(), m.Storage());
    for (int32_t i = 1; i <= 3; ++i)
        for (int32_t j = 1; j <= 2; ++j) EXPECT_EQ(t.Get(i, j), m.Get(j, i));
}

TEST(CMatrix, ResizeKeepsOverlapOrClears) {
    const CMatrix m = FromRows({{1, 2}, {3, 4}});
    CMatrix grown = m;
    grown.Resize(3, 3, true);
    ExpectElements(grown, {{1, 2, 0}, {3, 4, 0}, {0, 0, 0}});
    CMatrix shrunk = m;
    shrunk.Resize(1, 1, true);
    ExpectElements(shrunk, {{1}});
    CMatrix cleared = m;
    cleared.Resize(2, 2, false);
    ExpectElements(cleared, {{0, 0}, {0, 0}});
    // Storage order survives a resize, and so do the elements of a row-major one.
    CMatrix rowMajor = m.Transpose();
    // The transpose reads (1, 2) = 3 and (2, 1) = 2, and adding a column keeps each element at its
    // (i, j), not at its old storage offset.
    rowMajor.Resize(2, 3, true);
    EXPECT_TRUE(rowMajor.IsRowMajor());
    ExpectElements(rowMajor, {{1, 3, 0}, {2, 4, 0}});
    CMatrix negative = m;
    // A negative dimension leaves zero rows and no storage.
    negative.Resize(-2, 3, true);
    EXPECT_EQ(negative.RowCount(), 0);
    EXPECT_TRUE(negative.Storage().empty());
}

TEST(CMatrix, CopiesAreDeep) {
    CMatrix a = FromRows({{1, 2}});
    CMatrix b = a;
    b.Set(1, 1, 7.0);
    EXPECT_EQ(a.Get(1, 1), 1.0);
    // Assignment is deep as well: the later change to b must not reach a.
    a = b;
    b.Set(1, 2, 8.0);
    EXPECT_EQ(a.Get(1, 2), 2.0);
}

TEST(CMatrix, ScaleTwiceByMinusOneRestoresEveryBit) {
    CMatrix m = FromRows({{0.1, -2.5e-300}, {1e300, 0.0}});
    const std::vector<double> before = m.Storage();
    // The second call acts on m only if Scale returns m itself; two negations flip every sign bit
    // back, the one of 0.0 included.
    m.Scale(-1.0).Scale(-1.0);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(BitEqual(m.Storage()[i], before[i]));
    m.Scale(2.0);
    // Doubling is exact in binary, so 0.1 x 2 equals the literal 0.2 with no tolerance.
    EXPECT_EQ(m.Get(1, 1), 0.2);
}

TEST(CMatrix, MultiplyFormsTheProductOrAnEmptyMatrix) {
    const CMatrix a = FromRows({{1, 2, 3}, {4, 5, 6}});
    const CMatrix b = FromRows({{7, 8}, {9, 10}, {11, 12}});
    const CMatrix p = a.Multiply(b);
    EXPECT_FALSE(p.IsRowMajor());
    // (1, 1) = 1 x 7 + 2 x 9 + 3 x 11 = 58; the product comes out column-major.
    ExpectElements(p, {{58, 64}, {139, 154}});
    // Operands of either storage order.
    ExpectElements(a.Transpose().Multiply(a), {{17, 22, 27}, {22, 29, 36}, {27, 36, 45}});

    // A 3 x 2 times a 3 x 1 has inner sizes 2 and 3, so the result is 0 x 0 with no storage.
    const CMatrix mismatched = FromRows({{1, 2}, {3, 4}, {5, 6}}).Multiply(FromRows({{1}, {2}, {3}}));
    EXPECT_EQ(mismatched.RowCount(), 0);
    EXPECT_EQ(mismatched.ColCount(), 0);
    EXPECT_TRUE(mismatched.Storage().empty());
}

TEST(CMatrix, MultiplyRoundsEveryProductAndEverySum) {
    // 0.1 x 0.1 + 0.3 x 0.3: rounding the second product before the sum gives
    // a different last bit than a fused multiply-add would.
    const CMatrix a = FromRows({{0.1, 0.3}});
    const CMatrix b = FromRows({{0.1}, {0.3}});
    // volatile rounds and stores each product on its own, so the compiler cannot contract first +
    // 0.3 x 0.3 into a fused multiply-add.
    volatile double first = 0.1 * 0.1;
    volatile double second = 0.3 * 0.3;
    const double expected = first + second;
    // Guards the premise: were both results equal, the check below would prove nothing.
    ASSERT_NE(expected, std::fma(0.3, 0.3, first));
    EXPECT_TRUE(BitEqual(a.Multiply(b).Get(1, 1), expected));
}

struct InverseCase {
    const char* name;
    std::vector<std::vector<double>> matrix;
    std::vector<std::vector<double>> inverse;
};

// Makes gtest show a case by its name rather than as a dump of its vectors.
void PrintTo(const InverseCase& c, std::ostream* os) { *os << c.name; }

class CMatrixInverse : public ::testing::TestWithParam<InverseCase> {};

TEST_P(CMatrixInverse, GivesTheTrueInverse) {
    const InverseCase& c = GetParam();
    // The empty case gives n = 0, so Invert must succeed on a 0 x 0 matrix and nothing is
    // compared.
    const int32_t n = static_cast<int32_t>(c.matrix.size());
    CMatrix m;
    m.Resize(n, n, false);
    for (int32_t i = 1; i <= n; ++i)
        for (int32_t j = 1; j <= n; ++j) m.Set(i, j, c.matrix[i - 1][j - 1]);
    ASSERT_TRUE(m.Invert());
    EXPECT_FALSE(m.IsRowMajor());
    for (int32_t i = 1; i <= n; ++i)
        for (int32_t j = 1; j <= n; ++j)
            EXPECT_NEAR(m.Get(i, j), c.inverse[i - 1][j - 1], 1e-12) << "at (" << i << ", " << j << ")";
}

// For two_by_two the determinant is 1 x 4 - 2 x 3 = -2, so the inverse is [[4, -2], [-3, 1]] / -2.
// In late_zero_pivot the first step leaves 0 at (2, 2), which only a row exchange gets past.
INSTANTIATE_TEST_SUITE_P(
    Cases, CMatrixInverse,
    ::testing::Values(
        InverseCase{
            "diagonal", {{2, 0, 0}, {0, 4, 0}, {0, 0, 8}}, {{0.5, 0, 0}, {0, 0.25, 0}, {0, 0, 0.125}}},
        InverseCase{"two_by_two", {{1, 2}, {3, 4}}, {{-2, 1}, {1.5, -0.5}}},
        InverseCase{"identity", {{1, 0}, {0, 1}}, {{1, 0}, {0, 1}}},
        // Zero pivots that need a row exchange.
        InverseCase{"swap", {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
        InverseCase{"late_zero_pivot",
                    {{1, 0, 0}, {1, 0, 10}, {1, 10, 0}},
                    {{1, 0, 0}, {-0.1, 0, 0.1}, {-0.1, 0.1, 0}}},
        InverseCase{"permutation", {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
        InverseCase{"empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The elimination exactly as hosts have always had it: no row exchanges.
CMatrix ReferenceInverse(const CMatrix& source) {
    // Gauss-Jordan on a copy: inv starts as the identity and takes every row operation that m
    // takes.
    CMatrix m = source;
    const int32_t n = m.RowCount();
    CMatrix inv;
    inv.Resize(n, n, false);
    for (int32_t d = 1; d <= n; ++d) inv.Set(d, d, 1.0);
    for (int32_t p = 1; p <= n; ++p) {
        const double a = m.Get(p, p);
        // A pivot of 1 leaves its row unscaled, and other pivots scale by a reciprocal, not by
        // division; both choices decide last bits, so Invert must make the same ones.
        if (a != 1.0) {
            const double f = 1.0 / a;
            for (int32_t j = 1; j <= n; ++j) {
                inv.Set(p, j, inv.Get(p, j) * f);
                m.Set(p, j, m.Get(p, j) * f);
            }
        }
        for (int32_t r = 1; r <= n; ++r) {
            const double factor = m.Get(r, p);
            // Rows whose entry in the pivot column is already 0 are left alone, so their bits stay
            // as they were.
            if (r == p || factor == 0.0) continue;
            for (int32_t k = 1; k <= n; ++k) {
                m.Set(r, k, m.Get(r, k) - m.Get(p, k) * factor);
                inv.Set(r, k, inv.Get(r, k) - inv.Get(p, k) * factor);
            }
        }
    }
    return inv;
}

// In the first case the pivots come out as 1, 10 and 10, and every case here keeps a nonzero pivot
// at each step, so Invert must make no row exchange and match the reference bit for bit.
TEST(CMatrix, InverseWithoutZeroPivotIsBitIdenticalToPlainElimination) {
    const std::vector<CMatrix> cases = {
        FromRows({{1, 0, 0}, {1, 10, 0}, {1, 0, 10}}),
        FromRows({{1, 1000.5, 2000.25}, {1, 1010.75, 1999.5}, {1, 999.125, 1990.0}}),
        FromRows({{4, 4123.5, 8031.25}, {4123.5, 4.4e6, 8.3e6}, {8031.25, 8.3e6, 1.61e7}}),
        FromRows({{0.3, 0.1}, {0.7, 1.9}}),
    };
    for (const CMatrix& c : cases) {
        CMatrix inverted = c;
        ASSERT_TRUE(inverted.Invert());
        const CMatrix expected = ReferenceInverse(c);
        ASSERT_EQ(inverted.Storage().size(), expected.Storage().size());
        for (size_t i = 0; i < expected.Storage().size(); ++i)
            EXPECT_TRUE(BitEqual(inverted.Storage()[i], expected.Storage()[i])) << "element " << i;
    }
}

// 1e-310 is subnormal and its reciprocal overflows to infinity, and the NaN entry makes its pivot
// NaN; both must be refused like the singular, empty-pivot and non-square cases.
TEST(CMatrix, InvertRefusesWhatHasNoInverseAndLeavesItUnchanged) {
    const std::vector<CMatrix> cases = {
        FromRows({{1, 2}, {2, 4}}),            // singular
        FromRows({{0, 0}, {0, 0}}),            // no pivot at all
        FromRows({{1, 2, 3}, {4, 5, 6}}),      // not square
        FromRows({{1e-310, 0}, {0, 1e-310}}),  // inverse overflows
        FromRows({{1, 0}, {0, std::numeric_limits<double>::quiet_NaN()}}),
    };
    for (const CMatrix& c : cases) {
        CMatrix m = c;
        EXPECT_FALSE(m.Invert());
        EXPECT_EQ(m.RowCount(), c.RowCount());
        EXPECT_EQ(m.ColCount(), c.ColCount());
        // Bytes, not ==, so that the NaN element still counts as unchanged.
        for (size_t i = 0; i < c.Storage().size(); ++i) EXPECT_TRUE(BitEqual(m.Storage()[i], c.Storage()[i]));
    }
}

}  // namespace
}  // namespace quilvane::test
