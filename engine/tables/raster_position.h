// How a raster position computed from metres becomes a pixel number: truncated
// toward zero (composing: the pixel that contains it, ContainingIndex), except
// that a value within kWholeTolerance of an integer is that integer. Sheets cut from one grid put every
// position on a whole number, and the last bits of the arithmetic must not move such a position to the pixel
// before it. Every place that turns metres into a pixel uses these functions
// (the vector forms in line assembly compute the same bits).
// Plain functions: safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace quilvane {

// In pixels: ten times the rounding left in a fitted position (within 1e-6
// pixel for map coordinates up to 1e7 m and pixels down to 1 cm), and far
// below any offset a real placement means.
constexpr double kWholeTolerance = 1e-5;

// The value moved by the tolerance away from zero: truncating it toward zero
// gives the snapped pixel. This is the one form every path computes, so that
// they agree to the bit.
inline double AwayFromZeroByTolerance(double value) { return value + std::copysign(kWholeTolerance, value); }

// The snapped pixel as a whole double (no range limit); for offsets that may
// exceed int32.
inline double SnappedTowardZero(double value) { return std::trunc(AwayFromZeroByTolerance(value)); }

// The snapped pixel as int32; INT32_MIN when the value is not finite or the
// pixel lies outside int32 (what the processor's truncating conversion gives).
inline int32_t RasterIndex(double value) {
    const double moved = AwayFromZeroByTolerance(value);
    // Outside (-2^31 - 1, 2^31) the conversion would be undefined.
    if (!(moved > -2147483649.0 && moved < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(moved);
}

// The pixel that contains a position, for composing: RasterIndex, except
// that a position below 0 once snapped (below -kWholeTolerance) lies left of
// or above the image like one past its far edge, and gives INT32_MIN rather
// than pixel 0. For positions at 0 or above, truncation is the floor. (The
// coordinate queries keep RasterIndex: their worked results truncate toward
// zero.)
inline int32_t ContainingIndex(double value) {
    if (value < -kWholeTolerance) return std::numeric_limits<int32_t>::min();
    return RasterIndex(value);
}

}  // namespace quilvane
