#include "synthetic_map.h"

#include <algorithm>
#include <cmath>

namespace quilvane_sampledata {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Integer hash, so the map does not depend on any random generator.
uint32_t Hash(int32_t a, int32_t b, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(a) * 0x9E3779B1u ^ static_cast<uint32_t>(b) * 0x85EBCA77u ^ seed;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

struct Colour {
    double r, g, b;
};

Colour Scale(Colour c, double f) { return {c.r * f, c.g * f, c.b * f}; }

Colour Field(double u, double v) {
    // Parcels on a slightly skewed grid, each with its own crop and furrows.
    const double pu = u + 0.15 * v, pv = v;
    const int32_t cu = static_cast<int32_t>(std::floor(pu / 70.0));
    const int32_t cv = static_cast<int32_t>(std::floor(pv / 55.0));
    const uint32_t h = Hash(cu, cv, 17u);
    static const Colour crops[] = {{210, 190, 110}, {110, 160, 70},  {85, 125, 55},
                                   {150, 110, 80},  {175, 165, 120}, {130, 170, 90}};
    Colour c = crops[h % 6];
    const double angle = (h >> 8) % 180 * kPi / 180.0;
    const double furrow = std::sin(2 * kPi * (u * std::cos(angle) + v * std::sin(angle)) / 4.0);
    c = Scale(c, 0.92 + 0.08 * furrow);
    // Hedges between parcels.
    const double eu = pu - cu * 70.0, ev = pv - cv * 55.0;
    if (eu < 1.5 || ev < 1.5) c = {60, 90, 45};
    return c;
}

double RoadDistance(double u, double v, double a, double b, double c) {
    return std::fabs(a * u + b * v + c) / std::hypot(a, b);
}

}  // namespace

Rgb MapColour(double u, double v) {
    Colour c = Field(u, v);

    // A forest in the north-east, with a speckled canopy.
    const double fu = u - 420, fv = v - 60;
    if (fu * fu / (110.0 * 110.0) + fv * fv / (70.0 * 70.0) < 1.0 + 0.1 * std::sin(u / 7.0)) {
        const uint32_t h =
            Hash(static_cast<int32_t>(std::floor(u / 3)), static_cast<int32_t>(std::floor(v / 3)), 5u);
        c = Scale(Colour{40, 80, 35}, 0.75 + (h % 50) / 100.0);
    }

    // A river winding west to east, with sandy banks.
    const double centre = 250 + 40 * std::sin(u / 90.0);
    const double d = std::fabs(v - centre);
    if (d < 7)
        c = Scale(Colour{55, 95, 165}, 0.9 + 0.1 * std::sin(u / 5.0 + v));
    else if (d < 9)
        c = {165, 150, 110};

    // Two roads with dashed centre lines, and houses along the first.
    const double r1 = RoadDistance(u, v, 0.35, -1.0, 60.0);
    const double r2 = RoadDistance(u, v, 1.0, -0.1, -300.0);
    const double along1 = (u + 0.35 * v) / std::hypot(1.0, 0.35);
    if (r1 > 6 && r1 < 22) {
        const int32_t slot = static_cast<int32_t>(std::floor(along1 / 18.0));
        const uint32_t h = Hash(slot, v > 0.35 * u + 60 ? 1 : 0, 99u);
        const double inSlot = along1 - slot * 18.0;
        if (h % 3 != 0 && inSlot > 3 && inSlot < 14 && r1 > 9 && r1 < 19)
            c = h % 2 ? Colour{170, 70, 60} : Colour{135, 135, 145};
    }
    if (r1 < 3.5 || r2 < 3.0) {
        c = {115, 115, 120};
        const double along = r1 < 3.5 ? along1 : v;
        if ((r1 < 0.3 || r2 < 0.3) && std::fmod(std::fabs(along), 6.0) < 3.0) c = {240, 240, 235};
    }

    // Gentle illumination gradient across the whole sheet set.
    c = Scale(c, 0.88 + 0.12 * std::clamp((u + 50) / 650.0, 0.0, 1.0));
    auto byte = [](double x) { return static_cast<uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
    return {byte(c.r), byte(c.g), byte(c.b)};
}

}  // namespace quilvane_sampledata
