/*
 * Measures a source footprint against the output rectangle [0, W) x [0, H). It flags each side
 * that a corner passes by more than kEdgeTolerance. It then clips the quadrilateral against the
 * four sides in turn and compares the areas before and after clipping. OutsideSides turns the
 * flags into text.
 */
#include "geometry/coverage.h"

#include <cmath>
#include <vector>

namespace quilvane::host {
namespace {

// Differences this small (in output pixels) are rounding in the fitted
// transforms, not a source reaching past an edge.
constexpr double kEdgeTolerance = 1e-3;

struct Point {
    double x, y;
};

// Shoelace formula; the absolute value makes the result the same whichever way the corners wind.
double Area(const std::vector<Point>& polygon) {
    double twice = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % polygon.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2;
}

// Keeps the part of a convex polygon where inside(p) holds, the edge being
// the line where along(p) == limit (one side of the output rectangle).
std::vector<Point> Clip(const std::vector<Point>& polygon, bool xAxis, double limit, bool keepBelow) {
    auto value = [&](const Point& p) { return xAxis ? p.x : p.y; };
    auto inside = [&](const Point& p) { return keepBelow ? value(p) <= limit : value(p) >= limit; };
    std::vector<Point> out;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % polygon.size()];
        if (inside(a)) out.push_back(a);
        if (inside(a) != inside(b)) {
            // Reached only when a and b lie on opposite sides, so value(b) differs from value(a);
            // a.x = -2, b.x = 2 and limit 0 give t = 0.5, the point (0, y).
            const double t = (limit - value(a)) / (value(b) - value(a));
            out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
    }
    return out;
}

}  // namespace

Coverage MeasureCoverage(const Footprint& f, int width, int height) {
    Coverage c;
    std::vector<Point> polygon;
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (int k = 0; k < 4; ++k) {
        polygon.push_back({f.x[k], f.y[k]});
        minX = std::fmin(minX, f.x[k]);
        maxX = std::fmax(maxX, f.x[k]);
        minY = std::fmin(minY, f.y[k]);
        maxY = std::fmax(maxY, f.y[k]);
    }
    // The flags come from the unclipped corners: with width 100, a corner at x = 100.0005 is
    // within tolerance and leaves right false.
    c.left = minX < -kEdgeTolerance;
    c.above = minY < -kEdgeTolerance;
    c.right = maxX > width + kEdgeTolerance;
    c.below = maxY > height + kEdgeTolerance;
    const double whole = Area(polygon);
    // A degenerate or non-finite footprint (NaN fails the test) keeps insideFraction at 0, so
    // None() holds.
    if (!(whole > 0)) return c;
    polygon = Clip(polygon, true, 0, false);
    polygon = Clip(polygon, true, width, true);
    polygon = Clip(polygon, false, 0, false);
    polygon = Clip(polygon, false, height, true);
    // Fewer than three vertices left means nothing lies inside; fmin keeps rounding from pushing
    // the ratio past 1.
    c.insideFraction = polygon.size() < 3 ? 0 : std::fmin(1.0, Area(polygon) / whole);
    return c;
}

std::string OutsideSides(const Coverage& c, int width, int height) {
    std::string text;
    auto add = [&text](const std::string& side) { text += (text.empty() ? "" : ", ") + side; };
    if (c.left) add("left of column 0");
    // Sides are named by the last column or row: width 100 gives "right of column 99".
    if (c.right) add("right of column " + std::to_string(width - 1));
    if (c.above) add("above row 0");
    if (c.below) add("below row " + std::to_string(height - 1));
    return text;
}

}  // namespace quilvane::host
