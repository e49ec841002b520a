/*
 * Writes the --report text: the output table's size, rectification and control points, then for
 * each source its table, image, rectification, nodata line and control points, then how many
 * sheets declare nodata and the fill value for uncovered pixels. PrintTable runs ResidualOf on
 * each point and sums the squared residuals to give an RMS in metres and, when every point's fit
 * can be inverted, in pixels.
 */
#include "engine_link/report.h"

#include <algorithm>
#include <cmath>

#include "base/wording.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {
namespace {

// Rounding noise would print as "-0.0000".
double Clean(double v) { return std::fabs(v) < 5e-5 ? 0.0 : v; }

void PrintTable(std::FILE* out, const std::vector<ControlPoint>& points, const Affine& r2m) {
    std::fprintf(out, "  control points: %zu\n", points.size());
    std::fprintf(out, "  %3s %15s %15s %8s %8s %11s %11s %10s %10s\n", "#", "map X", "map Y", "column", "row",
                 "dX (m)", "dY (m)", "res (m)", "res (px)");
    double sumMeters = 0, sumPixels = 0;
    // A single singular fit drops the pixel RMS for the whole table, because its pixel residual
    // counts as 0.
    bool pixelsKnown = true;
    for (size_t k = 0; k < points.size(); ++k) {
        const ControlPoint& p = points[k];
        const Residual r = ResidualOf(p, r2m);
        pixelsKnown = pixelsKnown && r.pixelsKnown;
        sumMeters += r.meters * r.meters;
        sumPixels += r.pixels * r.pixels;
        char px[32] = "n/a";
        if (r.pixelsKnown) std::snprintf(px, sizeof px, "%.4f", Clean(r.pixels));
        std::fprintf(out, "  %3zu %15.3f %15.3f %8ld %8ld %11.4f %11.4f %10.4f %10s\n", k + 1, p.MeterX,
                     p.MeterY, static_cast<long>(p.RasterX), static_cast<long>(p.RasterY), Clean(r.dx),
                     Clean(r.dy), Clean(r.meters), px);
    }
    // An empty table stops after the header line so that the RMS does not divide by zero.
    if (points.empty()) return;
    const double n = static_cast<double>(points.size());
    // Example: residuals of 3 m and 4 m give sqrt((9 + 16) / 2) ≈ 3.5355 m.
    if (pixelsKnown)
        std::fprintf(out, "  RMS: %.4f m, %.4f px\n", std::sqrt(sumMeters / n), std::sqrt(sumPixels / n));
    else
        std::fprintf(out, "  RMS: %.4f m\n", std::sqrt(sumMeters / n));
}

// A sheet's nodata as the mosaic takes it: declared by the sheet or given
// with --srcnodata; empty where it has none.
std::string NodataLine(const Source& s, const NodataRule& rule, int samples) {
    // The sample values come from the rule for this sheet, so a value given with --srcnodata
    // overrides what the sheet declares.
    const std::vector<uint8_t> values = rule.NodataOf(s, samples);
    std::string line;
    for (const uint8_t v : values) line += (line.empty() ? "" : " ") + std::to_string(v);
    if (rule.from == NodataRule::From::kGiven) return line + " (--srcnodata), transparent";
    if (!values.empty()) return line + " (declared), transparent";
    // The sheet declares a value but the rule yields none, so the value is shown as kept rather
    // than made transparent.
    if (s.nodata >= 0) return std::to_string(s.nodata) + " (declared), not transparent (--srcnodata none)";
    return {};
}

}  // namespace

// The fit maps the point's raster position to metres, and subtracting the map position gives the
// residual vector. SolveLinear turns that vector into a pixel step, which is measured with hypot.
// Example: with 2 m pixels, a 2 m residual is 1 px.
Residual ResidualOf(const ControlPoint& p, const Affine& r2m) {
    Residual r;
    double x, y;
    r2m.Apply(static_cast<double>(p.RasterX), static_cast<double>(p.RasterY), &x, &y);
    r.dx = x - p.MeterX;
    r.dy = y - p.MeterY;
    r.meters = std::hypot(r.dx, r.dy);
    double du = 0, dv = 0;
    r.pixelsKnown = r2m.SolveLinear(r.dx, r.dy, &du, &dv);
    r.pixels = r.pixelsKnown ? std::hypot(du, dv) : 0;
    return r;
}

void PrintReport(std::FILE* out, const OutputDescription& output, const std::vector<Source>& sources,
                 const NodataRule& nodata) {
    // Origin is set only for a table the job wrote, which is then described rather than named by
    // its path.
    if (output.origin.empty())
        std::fprintf(out, "Output table %s\n", output.table.c_str());
    else
        std::fprintf(out, "Output table written for %s\n", output.origin.c_str());
    std::fprintf(out, "  raster: %d x %d pixels, %s per pixel\n", output.width, output.height,
                 Counted(output.samples, "sample").c_str());
    std::fprintf(out, "  rectified: %s\n", output.rectified ? "yes" : "no");
    PrintTable(out, output.points, output.rasterToMeters);
    for (const Source& s : sources) {
        // A written table lives in the job's working folder, so the image it came from is named
        // instead.
        if (!s.written)
            std::fprintf(out, "Source table %d: %s\n", s.index, s.table.c_str());
        else
            std::fprintf(out, "Source table %d: written from the georeferencing of '%s'\n", s.index,
                         s.Image().c_str());
        std::fprintf(out, "  image: %s, %u x %u pixels, %s per pixel\n", s.Image().c_str(), s.width, s.height,
                     Counted(TiffGetSamplesCount(), "sample").c_str());
        std::fprintf(out, "  rectified: %s\n", s.rectified ? "yes" : "no");
        const std::string line = NodataLine(s, nodata, output.samples);
        if (!line.empty()) std::fprintf(out, "  nodata: %s\n", line.c_str());
        PrintTable(out, s.points, s.rasterToMeters);
    }
    // This counts every sheet that declares nodata, including those the rule does not make
    // transparent.
    const size_t declaring =
        size_t(std::count_if(sources.begin(), sources.end(), [](const Source& s) { return s.nodata >= 0; }));
    std::fprintf(out, "Sheets that declare nodata: %zu of %zu\n", declaring, sources.size());
    // Fill is optional; without it the summary ends with the nodata count.
    if (nodata.fill)
        std::fprintf(out, "Uncovered pixels: %d, declared as the mosaic's nodata\n", int(*nodata.fill));
}

}  // namespace quilvane::host
