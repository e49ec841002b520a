/*
 * Builds the report's SVG map of the mosaic in quick-look pixel units. RenderMap stacks these
 * layers in order: a hatched fill that shows through holes, the quick-look with uncovered pixels
 * transparent, an overlap image from the SheetMap, the footprints, the residual vectors, and
 * finally the frame coordinates, scale bar and north arrow. Each helper returns an SVG fragment,
 * and some also append explanatory notes for the page. MapFrame converts output raster positions
 * to quick-look pixels and sizes the text and margins. SheetColour gives every sheet index a fixed
 * colour, shared by the footprints and the overlaps.
 */
#include "report/report_map.h"

#include <algorithm>
#include <cmath>

#include "geo/png_image.h"
#include "report/html_text.h"

namespace quilvane::host {
namespace {

// Where things go on the map: output raster positions to quick-look pixels,
// the frame's margins and the text size, all in quick-look pixels.
struct MapFrame {
    int width = 0, height = 0;  // the quick-look's
    // Computed per axis, because the short side is rounded on its own and the two scales can
    // differ slightly.
    double sx = 1, sy = 1;      // quick-look pixels per output pixel
    double font = 10;
    double left = 0, top = 0, right = 0, bottom = 0;

    // The font is 1/60 of the quick-look's long side, at least 6. For a 1500-pixel side it is 25,
    // giving margins of 225 left, 75 top and 125 right and bottom. The left margin is widest
    // because it holds the Y labels.
    explicit MapFrame(const QuickLookGrid& g)
        : width(g.width),
          height(g.height),
          sx(double(g.width) / g.outputWidth),
          sy(double(g.height) / g.outputHeight),
          font(std::max(6.0, std::max(g.width, g.height) / 60.0)),
          left(9 * font),
          top(3 * font),
          right(5 * font),
          bottom(5 * font) {}
    std::string X(double column) const { return Fixed(column * sx, 1); }
    std::string Y(double row) const { return Fixed(row * sy, 1); }
};

// The largest of 1, 2 and 5 times a power of ten that is at most `value`.
double NiceAtMost(double value) {
    // Zero, negative, NaN and infinite inputs give 1. Example: for 37 the power is 10; 50 is too
    // large, so it returns 20.
    if (!(value > 0) || !std::isfinite(value)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double m : {5.0, 2.0, 1.0})
        if (m * power <= value * (1 + 1e-12)) return m * power;
    return power;
}

// Decimals that show multiples of `step`.
int DecimalsFor(double step) { return step >= 1 ? 0 : std::min(9, int(std::ceil(-std::log10(step) - 1e-9))); }

void HslToRgb(double hue, double saturation, double lightness, uint8_t rgb[3]) {
    // Standard HSL to RGB: chroma c, hue sector k from 0 to 5, and offset m. Example: hue 0,
    // saturation 0.85, lightness 0.42 gives c=0.714 and m=0.063, so RGB is 198, 16, 16.
    const double c = (1 - std::fabs(2 * lightness - 1)) * saturation;
    const double h = hue / 60, x = c * (1 - std::fabs(std::fmod(h, 2) - 1)), m = lightness - c / 2;
    const double r[6] = {c, x, 0, 0, x, c}, g[6] = {x, c, c, x, 0, 0}, b[6] = {0, 0, x, c, c, x};
    // The clamp keeps k a valid index if h rounds to 6.
    const int k = std::min(5, int(h));
    rgb[0] = uint8_t(std::lround((r[k] + m) * 255));
    rgb[1] = uint8_t(std::lround((g[k] + m) * 255));
    rgb[2] = uint8_t(std::lround((b[k] + m) * 255));
}

std::string PngUrl(const Result<std::string>& png) {
    // An empty href when encoding failed, so that layer simply shows nothing.
    return png.ok() ? "data:image/png;base64," + Base64(*png) : "";
}

// The quick-look with its holes transparent.
std::string QuickLookUrl(const QuickLook& q, const SheetMap& map) {
    // Adds an alpha sample, turning grey into grey+alpha and RGB into RGBA. map.count must have
    // one entry per quick-look pixel.
    const int channels = q.Channels() + 1;
    const size_t pixels = size_t(q.Grid().width) * size_t(q.Grid().height);
    std::vector<uint8_t> image(pixels * size_t(channels));
    for (size_t p = 0; p < pixels; ++p) {
        for (int c = 0; c < q.Channels(); ++c)
            image[p * size_t(channels) + size_t(c)] = q.Pixels()[p * size_t(q.Channels()) + size_t(c)];
        // Pixels no sheet covers become fully transparent, letting the hole hatching beneath show
        // through.
        image[p * size_t(channels) + size_t(q.Channels())] = map.count[p] > 0 ? 255 : 0;
    }
    return PngUrl(EncodePng(q.Grid().width, q.Grid().height, channels, image.data()));
}

// Overlaps in the colour of the sheet on top; without a quick-look, the
// covered area too, so that the holes show.
std::string OverlapUrl(const SheetMap& map, bool quickLook) {
    const size_t pixels = map.top.size();
    std::vector<uint8_t> image(pixels * 4, 0);
    for (size_t p = 0; p < pixels; ++p) {
        uint8_t* out = &image[p * 4];
        // `top` holds the sheet index plus one, so subtracting 1 gives SheetColour's index. Over a
        // quick-look the tint is lighter, leaving the image readable.
        if (map.count[p] >= 2) {
            SheetColour(map.top[p] - 1, out);
            out[3] = quickLook ? 110 : 200;
        } else if (map.count[p] == 1 && !quickLook) {
            // Without a quick-look, single coverage is drawn light grey and opaque, so only
            // uncovered pixels show the hatching.
            out[0] = out[1] = out[2] = 232;
            out[3] = 255;
        }
    }
    return PngUrl(EncodePng(map.grid.width, map.grid.height, 4, image.data()));
}

}  // namespace

void SheetColour(size_t index, uint8_t rgb[3]) {
    // Successive indices step the hue by about 137.5° modulo 360 (0, 137.5, 275.0, 52.5, …), so
    // neighbouring sheets get far-apart hues. Saturation and lightness are fixed.
    HslToRgb(std::fmod(double(index) * 137.50776405, 360.0), 0.85, 0.42, rgb);
}

std::string SheetColourText(size_t index) {
    uint8_t rgb[3];
    SheetColour(index, rgb);
    char text[8];
    // "#rrggbb" plus its terminating NUL fills exactly the 8 bytes.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

std::string TopMapPng(const SheetMap& map) {
    std::vector<uint8_t> image(map.top.size() * 3);
    for (size_t p = 0; p < map.top.size(); ++p) {
        // Each pixel carries the sheet index plus one in 24 bits of RGB. Values above 0xFFFFFF are
        // all clamped to the same colour.
        const uint32_t v = std::min<uint32_t>(map.top[p], 0xFFFFFF);
        image[p * 3] = uint8_t(v >> 16);
        image[p * 3 + 1] = uint8_t(v >> 8);
        image[p * 3 + 2] = uint8_t(v);
    }
    const Result<std::string> png = EncodePng(map.grid.width, map.grid.height, 3, image.data());
    // Bare base64, without the data: prefix that PngUrl adds; empty when encoding fails.
    return png.ok() ? Base64(*png) : "";
}

namespace {

// Sheets the page names in its lists get a shape of their own at any count,
// so that their links lead somewhere.
constexpr uint8_t kFlagsListed = kSheetNodata | kSheetPalette | kSheetCut | kSheetIdle | kSheetLost;

// The id sheet-N is what the script looks up to light a footprint and what #sheet-N links target.
// The `color` attribute feeds currentColor in the style, and the title shows the escaped image
// name on hover.
std::string Polygon(const MapFrame& f, const Source& s, size_t i) {
    std::string points;
    for (int k = 0; k < 4; ++k)
        points += (k ? " " : "") + f.X(s.footprint.x[k]) + "," + f.Y(s.footprint.y[k]);
    return "<polygon id=\"sheet-" + std::to_string(i) + "\" class=\"fp\" data-i=\"" + std::to_string(i) +
           "\" points=\"" + points + "\" color=\"" + SheetColourText(i) + "\"><title>" + HtmlText(s.Image()) +
           "</title></polygon>\n";
}

// Every footprint in list order, so later sheets lie above earlier ones as
// in the mosaic; past kFootprintShapesUpTo sheets, one shape for all.
std::string Footprints(const MapFrame& f, const ReportContent& c, std::vector<std::string>* notes) {
    // Requires c.sources to be set and c.flags to hold one entry per source.
    const std::vector<Source>& sources = *c.sources;
    const bool each = sources.size() <= kFootprintShapesUpTo;
    std::string svg = "<g id=\"footprints\">\n";
    std::string outlines;
    size_t unplaced = 0, own = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        // Sheets without a valid footprint are counted for the note but drawn nowhere.
        if (!s.footprint.valid) {
            ++unplaced;
            continue;
        }
        // Past the limit, only sheets carrying a listed flag keep a polygon, and no more than
        // kFootprintShapesUpTo of them, so list links still find a target.
        if (each || ((c.flags[i] & kFlagsListed) != 0 && own < kFootprintShapesUpTo)) {
            svg += Polygon(f, s, i);
            ++own;
        }
        // Every placed sheet, including those with their own polygon, adds one closed M-L-L-L-Z
        // subpath to the single outline path.
        if (!each)
            for (int k = 0; k < 4; ++k)
                outlines += (k ? "L" : "M") + f.X(s.footprint.x[k]) + " " + f.Y(s.footprint.y[k]) +
                            (k == 3 ? "Z" : "");
    }
    if (!each) {
        svg += "<path id=\"outlines\" d=\"" + outlines + "\"/>\n";
        notes->push_back(Grouped(long(sources.size())) +
                         " sheets: their outlines are drawn as one shape (past " +
                         Grouped(long(kFootprintShapesUpTo)) +
                         " sheets, one element each would make the page slow); the sheets listed below keep "
                         "a shape of their own, and pointing at the map names the sheet on top.");
    }
    if (unplaced > 0)
        notes->push_back(Grouped(long(unplaced)) +
                         " sheets could not be placed in the output and have no outline.");
    return svg + "</g>\n";
}

// The residual vectors, exaggerated so that the longest is a twenty-fifth of
// the map; the factor is a round number and stated.
std::string ResidualVectors(const MapFrame& f, const ReportContent& c, const Residuals& r,
                            std::vector<std::string>* notes) {
    Affine inverse;
    // No drawn points, or an output transform with no inverse, gives no layer and no note.
    if (r.drawn.empty() || !c.output.rasterToMeters.Inverse(&inverse)) return "";
    struct Vector {
        double x, y, dx, dy;
    };
    std::vector<Vector> vectors;
    double longest = 0;
    for (const ResidualPoint& p : r.drawn) {
        Vector v{};
        // Takes the point from map coordinates back to output raster coordinates.
        inverse.Apply(p.mapX, p.mapY, &v.x, &v.y);
        double dc = 0, dr = 0;
        // Points whose residual cannot be turned into a raster offset are skipped. The offset is
        // then scaled to quick-look pixels.
        if (!c.output.rasterToMeters.SolveLinear(p.dx, p.dy, &dc, &dr)) continue;
        v.dx = dc * f.sx;
        v.dy = dr * f.sy;
        longest = std::max(longest, std::hypot(v.dx, v.dy));
        vectors.push_back(v);
    }
    // Reached when every offset has zero length, or when every point was skipped.
    if (!(longest > 0)) {
        notes->push_back("Every control point lies on its table's fit: no residual vector to draw.");
        return "";
    }
    // Sizes the longest arrow to 1/25 of the long side, rounded down to 1, 2 or 5 × 10^n and never
    // below 1. Example: a side of 1500 gives 60 pixels; if the longest residual is 0.3 pixels, the
    // ratio is 200 and the factor is 200.
    const double factor = std::max(1.0, NiceAtMost(std::max(f.width, f.height) / 25.0 / longest));
    std::string svg = "<g id=\"residual-vectors\">\n";
    for (const Vector& v : vectors)
        svg += "<circle cx=\"" + Fixed(v.x * f.sx, 1) + "\" cy=\"" + Fixed(v.y * f.sy, 1) + "\" r=\"" +
               Fixed(f.font / 4, 1) + "\"/><line x1=\"" + Fixed(v.x * f.sx, 1) + "\" y1=\"" +
               Fixed(v.y * f.sy, 1) + "\" x2=\"" + Fixed(v.x * f.sx + v.dx * factor, 1) + "\" y2=\"" +
               Fixed(v.y * f.sy + v.dy * factor, 1) + "\"/>\n";
    // (a2, b2) is the map step for one output column, so this is the map length per quick-look
    // pixel along X.
    const double metersPerPixel = std::hypot(c.output.rasterToMeters.a2, c.output.rasterToMeters.b2) / f.sx;
    // The note converts a reference arrow of 4 font sizes back into map units, dividing by the
    // exaggeration.
    notes->push_back("Residual vectors (red) are drawn <strong id=\"residual-scale\">" + Short(factor) +
                     " times</strong> their length: on this map an arrow " + Fixed(f.font * 4, 0) +
                     " quick-look pixels long stands for a residual of " +
                     Short(f.font * 4 * metersPerPixel / factor, 3) + " " + HtmlText(c.unit) + "." +
                     (r.drawnTables < r.tables.size() ? " Only the " + Grouped(long(r.drawnTables)) +
                                                            " tables of the largest RMS are drawn."
                                                      : ""));
    return svg + "</g>\n";
}

}  // namespace

namespace {

std::string Text(double x, double y, const std::string& anchor, const std::string& text,
                 const char* cls = "") {
    // Inserts `text` as given; callers pass numbers or text already escaped with HtmlText.
    return "<text x=\"" + Fixed(x, 1) + "\" y=\"" + Fixed(y, 1) + "\" text-anchor=\"" + anchor +
           "\" class=\"" + cls + "\">" + text + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2) {
    return "<line x1=\"" + Fixed(x1, 1) + "\" y1=\"" + Fixed(y1, 1) + "\" x2=\"" + Fixed(x2, 1) + "\" y2=\"" +
           Fixed(y2, 1) + "\"/>\n";
}

// Map coordinates on the frame: round values along the top (X) and the left
// (Y) of a north-up output; the corners' coordinates of a rotated one.
std::string FrameCoordinates(const MapFrame& f, const ReportContent& c) {
    const Affine& t = c.output.rasterToMeters;
    const double w = c.output.width, h = c.output.height;
    std::string svg = "<g id=\"frame\"><rect class=\"frame\" x=\"0\" y=\"0\" width=\"" +
                      std::to_string(f.width) + "\" height=\"" + std::to_string(f.height) + "\"/>\n";
    const double tick = f.font / 2;
    // If a column step moves map Y or a row step moves map X, beyond a relative 1e-9, the output
    // is rotated. Round ticks would then be wrong, so the four corners are labelled instead.
    if (std::fabs(t.a3) > 1e-9 * std::fabs(t.a2) || std::fabs(t.b2) > 1e-9 * std::fabs(t.b3)) {
        const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        for (const auto& corner : corners) {
            double x, y;
            t.Apply(corner[0], corner[1], &x, &y);
            // Bottom corners are labelled below the frame and top ones above it; right-hand
            // corners are end-anchored so their text stays inside the frame's width.
            const bool low = corner[1] > 0, right = corner[0] > 0;
            svg += Text(corner[0] * f.sx, corner[1] * f.sy + (low ? 1.4 : -0.5) * f.font,
                        right ? "end" : "start", Fixed(x, 2) + ", " + Fixed(y, 2));
        }
        return svg + "</g>\n";
    }
    // Along one side: the map coordinate at output position p is a + b p.
    const auto along = [&](double a, double b, double length, bool top) {
        const double low = std::min(a, a + b * length), high = std::max(a, a + b * length);
        // A quarter of the range rounded down gives about 4 to 8 ticks. Example: a=1000, b=2,
        // length 500 covers 1000 to 2000; the step is 200, and ticks fall at output positions 0,
        // 100, …, 500.
        const double step = NiceAtMost((high - low) / 4);
        std::string ticks;
        for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k) {
            // p = (v − a) / b also holds when b is negative, as for Y decreasing down the rows.
            const double v = k * step, p = (v - a) / b;
            if (top)
                ticks += Line(p * f.sx, 0, p * f.sx, -tick) +
                         Text(p * f.sx, -tick - f.font * 0.3, "middle", Fixed(v, DecimalsFor(step)));
            else
                ticks +=
                    Line(0, p * f.sy, -tick, p * f.sy) +
                    Text(-tick - f.font * 0.3, p * f.sy + f.font * 0.35, "end", Fixed(v, DecimalsFor(step)));
        }
        return ticks;
    };
    // X runs along the top from a1 and a2 over the width; Y runs down the left side from b1 and b3
    // over the height.
    svg += along(t.a1, t.a2, w, true) + along(t.b1, t.b3, h, false);
    return svg + "</g>\n";
}

// A scale bar of a round length about a fifth of the map, under it.
std::string ScaleBar(const MapFrame& f, const ReportContent& c) {
    const double perPixel = std::hypot(c.output.rasterToMeters.a2, c.output.rasterToMeters.b2) / f.sx;
    if (!(perPixel > 0) || !std::isfinite(perPixel)) return "";
    // A round length of at most a fifth of the width. Example: at 10 units per pixel and 1500
    // pixels, 3000 rounds down to 2000, a bar of 200 pixels.
    const double length = NiceAtMost(perPixel * f.width / 5);
    const double bar = length / perPixel, y = f.height + 2.2 * f.font;
    std::string svg = "<g id=\"scale-bar\">\n<rect x=\"0\" y=\"" + Fixed(y, 1) + "\" width=\"" +
                      Fixed(bar, 1) + "\" height=\"" + Fixed(f.font / 2, 1) + "\"/>\n";
    svg += Text(0, y + 1.7 * f.font, "start", "0") +
           Text(bar, y + 1.7 * f.font, "middle", Short(length) + " " + HtmlText(c.unit), "scale-label");
    return svg + "</g>\n";
}

// Which way north lies (map Y growing), beside the map's top right.
std::string NorthArrow(const MapFrame& f, const ReportContent& c) {
    double dc = 0, dr = 0;
    // Finds the raster direction in which map Y grows, then scales it to quick-look pixels and
    // normalises it to unit length.
    if (!c.output.rasterToMeters.SolveLinear(0, 1, &dc, &dr)) return "";
    double dx = dc * f.sx, dy = dr * f.sy;
    const double norm = std::hypot(dx, dy);
    if (!(norm > 0)) return "";
    dx /= norm;
    dy /= norm;
    // The arrow is centred in the right margin, near the top of the map.
    const double cx = f.width + f.right / 2, cy = 2.5 * f.font, half = 1.6 * f.font, head = 0.6 * f.font;
    // The head: a triangle at the tip, across the shaft.
    const double tipX = cx + dx * half, tipY = cy + dy * half;
    // The head's base sits 1.6 head lengths back from the tip. The perpendicular (−dy, dx), taken
    // one head length each way, gives the two other corners.
    const double baseX = tipX - dx * head * 1.6, baseY = tipY - dy * head * 1.6;
    const std::string headPath = "M" + Fixed(tipX, 1) + " " + Fixed(tipY, 1) + "L" +
                                 Fixed(baseX - dy * head, 1) + " " + Fixed(baseY + dx * head, 1) + "L" +
                                 Fixed(baseX + dy * head, 1) + " " + Fixed(baseY - dx * head, 1) + "Z";
    return "<g id=\"north-arrow\" class=\"north\">" + Line(cx - dx * half, cy - dy * half, tipX, tipY) +
           "<path d=\"" + headPath + "\"/>" +
           Text(cx + dx * (half + f.font), cy + dy * (half + f.font) + 0.35 * f.font, "middle", "N") +
           "</g>\n";
}

}  // namespace

std::string RenderMap(const ReportContent& c, const Residuals& residuals, std::vector<std::string>* notes) {
    // c.map must hold a value and c.sources must be set.
    const SheetMap& map = *c.map;
    const MapFrame f(map.grid);
    // The viewBox extends past the quick-look by the margins so labels fit. data-width and
    // data-height give the quick-look size, which the script uses to index its sheet lookup.
    std::string svg = "<svg id=\"mosaic-map\" viewBox=\"" + Fixed(-f.left, 1) + " " + Fixed(-f.top, 1) + " " +
                      Fixed(f.width + f.left + f.right, 1) + " " + Fixed(f.height + f.top + f.bottom, 1) +
                      "\" data-width=\"" + std::to_string(f.width) + "\" data-height=\"" +
                      std::to_string(f.height) + "\" style=\"font-size:" + Fixed(f.font, 1) +
                      "px;--line:" + Fixed(f.font / 8, 2) + "px\">\n";
    svg += "<defs><pattern id=\"hole\" width=\"" + Fixed(f.font, 1) + "\" height=\"" + Fixed(f.font, 1) +
           "\" patternUnits=\"userSpaceOnUse\"><rect width=\"100%\" height=\"100%\" fill=\"#f4f4f4\"/><path "
           "d=\"M0 " +
           Fixed(f.font, 1) + "L" + Fixed(f.font, 1) + " 0\" stroke=\"#c8c8c8\" stroke-width=\"" +
           Fixed(f.font / 6, 2) + "\"/></pattern></defs>\n";
    // Drawn first, so the hatching only shows where the images above are transparent.
    svg += "<rect id=\"holes\" x=\"0\" y=\"0\" width=\"" + std::to_string(f.width) + "\" height=\"" +
           std::to_string(f.height) + "\" fill=\"url(#hole)\"/>\n";
    const std::string size = "\" x=\"0\" y=\"0\" width=\"" + std::to_string(f.width) + "\" height=\"" +
                             std::to_string(f.height) + "\" preserveAspectRatio=\"none\"/>\n";
    // Later elements paint over earlier ones, so the overlaps tint the quick-look, and the
    // footprints and vectors lie on both.
    if (c.quickLook) svg += "<image id=\"quick-look\" href=\"" + QuickLookUrl(*c.quickLook, map) + size;
    svg += "<image id=\"overlaps\" href=\"" + OverlapUrl(map, c.quickLook != nullptr) + size;
    svg += Footprints(f, c, notes);
    svg += ResidualVectors(f, c, residuals, notes);
    svg += FrameCoordinates(f, c) + ScaleBar(f, c) + NorthArrow(f, c);
    return svg + "</svg>\n";
}

}  // namespace quilvane::host
