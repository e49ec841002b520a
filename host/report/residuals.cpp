/*
 * Computes the residuals of control-point tables against their affine fit and selects what the
 * page lists and draws. For each judged table, PointsOf turns the control points into residual
 * records through ResidualOf, and FitOf reduces them to an RMS. A bounded heap keeps the largest
 * points across all tables and is sorted largest first at the end. The tables with the largest RMS
 * then have their points recomputed into `drawn`.
 */
#include "report/residuals.h"

#include <algorithm>
#include <cmath>

#include "engine_link/report.h"

namespace quilvane::host {
namespace {

// More than three points: three or fewer fit exactly.
bool Judged(const std::vector<ControlPoint>& points) { return points.size() > 3; }

// Points are numbered from 1 in table order; this is the number the page shows.
std::vector<ResidualPoint> PointsOf(int table, const std::vector<ControlPoint>& points, const Affine& r2m) {
    std::vector<ResidualPoint> out;
    for (size_t k = 0; k < points.size(); ++k) {
        const Residual r = ResidualOf(points[k], r2m);
        ResidualPoint p;
        p.table = table;
        p.number = int(k) + 1;
        p.mapX = points[k].MeterX;
        p.mapY = points[k].MeterY;
        p.dx = r.dx;
        p.dy = r.dy;
        p.meters = r.meters;
        p.pixels = r.pixels;
        p.pixelsKnown = r.pixelsKnown;
        out.push_back(p);
    }
    return out;
}

TableFit FitOf(int table, const std::vector<ResidualPoint>& points) {
    TableFit fit;
    fit.table = table;
    fit.points = points.size();
    fit.pixelsKnown = true;
    double meters = 0, pixels = 0;
    for (const ResidualPoint& p : points) {
        meters += p.meters * p.meters;
        pixels += p.pixels * p.pixels;
        fit.pixelsKnown = fit.pixelsKnown && p.pixelsKnown;
    }
    // n is at least 1, so an empty table gives RMS 0 rather than dividing by zero. Residuals of 3
    // and 4 m give sqrt((9 + 16) / 2) ≈ 3.54 m. Pixel RMS counts as known only if every point's
    // pixel residual is known.
    const double n = static_cast<double>(std::max<size_t>(points.size(), 1));
    fit.rmsMeters = std::sqrt(meters / n);
    fit.rmsPixels = std::sqrt(pixels / n);
    return fit;
}

// Orders by larger metres first, then lower table, then lower point number. Ties are therefore
// broken the same way whatever the input order.
bool Larger(const ResidualPoint& a, const ResidualPoint& b) {
    return a.meters != b.meters ? a.meters > b.meters
                                : (a.table != b.table ? a.table < b.table : a.number < b.number);
}

}  // namespace

Residuals CollectResiduals(const OutputDescription& output, const std::vector<Source>& sources, size_t listed,
                           size_t drawnTables) {
    Residuals r;
    // The largest points so far, kept to `listed` as a heap (smallest on top).
    const auto keep = [&](const std::vector<ResidualPoint>& points) {
        for (const ResidualPoint& p : points) {
            if (listed == 0) break;
            if (r.largest.size() < listed) {
                r.largest.push_back(p);
                std::push_heap(r.largest.begin(), r.largest.end(), Larger);
            } else if (Larger(p, r.largest.front())) {
                std::pop_heap(r.largest.begin(), r.largest.end(), Larger);
                r.largest.back() = p;
                std::push_heap(r.largest.begin(), r.largest.end(), Larger);
            }
        }
    };
    // An output table the job wrote for its grid fits exactly, as the sheets' do.
    if (output.origin.empty() && Judged(output.points)) {
        const std::vector<ResidualPoint> points = PointsOf(-1, output.points, output.rasterToMeters);
        r.tables.push_back(FitOf(-1, points));
        keep(points);
    }
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        if (s.written || !Judged(s.points)) continue;
        const std::vector<ResidualPoint> points = PointsOf(int(i), s.points, s.rasterToMeters);
        r.tables.push_back(FitOf(int(i), points));
        keep(points);
    }
    // sort_heap with Larger as the comparator leaves the largest residual first.
    std::sort_heap(r.largest.begin(), r.largest.end(), Larger);

    // The tables drawn: those of the largest RMS, when not all can be.
    std::vector<TableFit> order = r.tables;
    std::stable_sort(order.begin(), order.end(),
                     [](const TableFit& a, const TableFit& b) { return a.rmsMeters > b.rmsMeters; });
    order.resize(std::min(order.size(), drawnTables));
    r.drawnTables = order.size();
    // Points are recomputed here only for the selected tables, so `drawn` holds the points of at
    // most drawnTables tables.
    for (const TableFit& t : order) {
        const std::vector<ControlPoint>& points =
            t.table < 0 ? output.points : sources[size_t(t.table)].points;
        const Affine& r2m = t.table < 0 ? output.rasterToMeters : sources[size_t(t.table)].rasterToMeters;
        const std::vector<ResidualPoint> p = PointsOf(t.table, points, r2m);
        r.drawn.insert(r.drawn.end(), p.begin(), p.end());
    }
    return r;
}

}  // namespace quilvane::host
