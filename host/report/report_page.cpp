/*
 * Builds the report as one HTML string by joining sections in page order: head, outcome, map,
 * attention lists, residuals, run table, the sheets' JSON data and the inline script.
 * RenderReportPage collects the residuals once and hands them to the map, residual and data
 * sections, so the vectors drawn, the tables listed and the RMS in the data all come from one
 * computation. The sections read the sources through SourcesOf, so content without sources yields
 * empty lists.
 */
#include "report/report_page.h"

#include <algorithm>
#include <cmath>

#include "base/paths.h"
#include "geometry/coverage.h"
#include "report/html_text.h"
#include "report/report_assets.h"
#include "report/report_map.h"
#include "report/residuals.h"

namespace quilvane::host {
namespace {

// Entries a list of sheets shows before it counts the rest.
constexpr size_t kListedSheets = 200;

// A single empty list, built on first use, that SourcesOf returns by reference when the content
// has no sources.
const std::vector<Source>& NoSources() {
    static const std::vector<Source> none;
    return none;
}

const std::vector<Source>& SourcesOf(const ReportContent& c) { return c.sources ? *c.sources : NoSources(); }

// Links to the anchor sheet-<i>, with i the list position and the image path escaped; the warning
// links use the same anchor form. `i` must be below the number of sources.
std::string SheetLink(const ReportContent& c, size_t i) {
    return "<a href=\"#sheet-" + std::to_string(i) + "\" class=\"path\">" +
           HtmlText(SourcesOf(c)[i].Image()) + "</a>";
}

std::string Head(const ReportContent& c) {
    // The title uses the mosaic file's base name, or the page's own base name when no mosaic was
    // asked for.
    const std::string name = c.mosaic.empty() ? BaseName(c.page) : BaseName(c.mosaic);
    // The policy allows images only from data: URLs and allows only inline styles and scripts.
    // That is why the top map is embedded as base64 and why the style and script are spliced in as
    // text.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           // The page asks for nothing outside itself, and forbids itself to.
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
           "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Mosaic "
           "report: " +
           HtmlText(name) + "</title>\n<style>" + kReportStyle +
           "</style>\n</head>\n<body>\n<h1>Mosaic report: " + HtmlText(name) + "</h1>\n";
}

std::string Outcome(const ReportContent& c) {
    // A failure takes precedence. The success line appears only when `failure` is empty, and then
    // it names the mosaic or says none was asked for.
    if (!c.failure.empty())
        return "<div id=\"failure\" class=\"failure\"><strong>The job failed:</strong> " +
               HtmlText(c.failure) + "</div>\n";
    return "<p id=\"outcome\" class=\"ok\">The job finished" +
           (c.mosaic.empty() ? std::string(" (no mosaic was asked for)") : ": " + HtmlText(c.mosaic)) +
           ".</p>\n";
}

std::string MapSection(const ReportContent& c, const Residuals& residuals) {
    std::string html = "<h2 id=\"map\">The mosaic</h2>\n";
    // The map needs a known output size, a sheet map with a non-empty grid, and the sources.
    // Otherwise the reason given depends only on whether the job failed, and the empty sheet-info
    // element is still emitted, as on the mapped path.
    if (!c.outputKnown || !c.map || c.map->grid.width == 0 || c.sources == nullptr)
        return html + "<p>No map: " +
               (c.failure.empty() ? std::string("the output's size is not known (give --size)")
                                  : std::string("the job failed before the output was placed")) +
               ".</p>\n<div id=\"sheet-info\"></div>\n";
    // RenderMap appends its own legend notes here; the quick-look note is then put in front of
    // them so it is listed first.
    std::vector<std::string> notes;
    html += RenderMap(c, residuals, &notes);
    html +=
        "<div id=\"sheet-info\">Point at the map to name a sheet; wheel to zoom, drag to move, double-click "
        "to go back.</div>\n";
    html +=
        "<ul class=\"legend\"><li><span class=\"swatch\" style=\"background:repeating-linear-gradient(45deg,"
        "#f4f4f4 0 3px,#c8c8c8 3px 4px)\"></span>no sheet covers it</li><li><span class=\"swatch\" "
        "style=\"background:#e06040\"></span>overlap, in the colour of the sheet on top (later sheets win)"
        "</li><li>outlines: the sheets' footprints in list order</li></ul>\n";
    if (c.quickLook) {
        const QuickLookGrid& g = c.quickLook->Grid();
        notes.insert(notes.begin(), "Quick-look: " + Grouped(g.width) + " x " + Grouped(g.height) +
                                        " pixels, each the output pixel at the centre of its share (as "
                                        "gdal_translate -outsize -r nearest takes it), taken as the rows "
                                        "were composed.");
    } else {
        // Without a quick-look, the reason is chosen in this order: a failure first, then the note
        // the content carries, then the default text.
        notes.insert(notes.begin(),
                     "<span id=\"no-quick-look\">No quick-look: " +
                         HtmlText(!c.failure.empty()         ? "the job failed"
                                  : !c.quickLookNote.empty() ? c.quickLookNote
                                                             : "no mosaic was composed") +
                         ".</span> The sheets' footprints and overlaps are drawn on their own.");
    }
    html += "<ul class=\"notes\">";
    // Notes are inserted as they are, with no escaping: each is already written as HTML.
    for (const std::string& n : notes) html += "<li>" + n + "</li>";
    return html + "</ul>\n";
}

// One list of sheets that share a flag, linked to their footprints.
std::string SheetList(const ReportContent& c, uint8_t flag, const std::string& id, const std::string& title,
                      const std::string& why) {
    std::string items;
    size_t count = 0;
    const std::vector<Source>& sources = SourcesOf(c);
    // A sheet belongs to the list when it has any of the bits in `flag`; the combined
    // nodata-or-palette list relies on this.
    for (size_t i = 0; i < sources.size(); ++i) {
        if ((c.flags[i] & flag) == 0) continue;
        // Counting continues past kListedSheets so the heading shows the full count. With 250
        // flagged sheets, 200 are listed, the rest become "and 50 more", and the heading reads
        // 250.
        if (++count > kListedSheets) continue;
        std::string detail;
        // For a cut sheet, the share outside is measured from its footprint against the output
        // size. An inside fraction of 0.873 shows as 12.7% outside, followed by the sides it
        // crosses.
        if (flag == kSheetCut && sources[i].footprint.valid) {
            const Coverage cover = MeasureCoverage(sources[i].footprint, c.output.width, c.output.height);
            detail = ": " + Fixed(100 * (1 - cover.insideFraction), 1) + "% outside (" +
                     HtmlText(OutsideSides(cover, c.output.width, c.output.height)) + ")";
        }
        // This applies only to the combined list: a sheet with both bits is described as declaring
        // nodata.
        if (flag == (kSheetNodata | kSheetPalette))
            detail = (c.flags[i] & kSheetNodata) ? ": declares nodata" : ": palette";
        items += "<li>" + SheetLink(c, i) + detail + "</li>";
    }
    // An empty list contributes nothing at all, so AttentionSection can tell from an empty
    // concatenation that no sheet needs attention.
    if (count == 0) return "";
    if (count > kListedSheets) items += "<li>and " + Grouped(long(count - kListedSheets)) + " more</li>";
    return "<h3>" + title + " (" + Grouped(long(count)) + ")</h3>\n<p>" + why + "</p>\n<ul id=\"" + id +
           "\">" + items + "</ul>\n";
}

std::string WarningList(const ReportContent& c) {
    // `said` counts every warning of the run, while `texts` holds only those kept, so the heading
    // and the trailing line both use `said`.
    if (c.warnings.said == 0) return "<h3>Warnings of the run</h3>\n<p id=\"no-warnings\">None.</p>\n";
    std::string html =
        "<h3>Warnings of the run (" + Grouped(long(c.warnings.said)) + ")</h3>\n<ol id=\"warnings\">";
    for (size_t k = 0; k < c.warnings.texts.size(); ++k) {
        // warningSheets runs parallel to the texts. A missing or negative entry means the warning
        // has no sheet, and no footprint link is added.
        const long sheet = k < c.warningSheets.size() ? c.warningSheets[k] : -1;
        html += "<li>" + HtmlText(c.warnings.texts[k]) +
                (sheet >= 0 ? " <a href=\"#sheet-" + std::to_string(sheet) + "\">(footprint)</a>" : "") +
                "</li>";
    }
    html += "</ol>\n";
    // Warnings said but not kept are only counted: 130 said with 100 texts gives "and 30 more".
    if (c.warnings.said > c.warnings.texts.size())
        html += "<p>and " + Grouped(long(c.warnings.said - c.warnings.texts.size())) +
                " more, on standard error.</p>\n";
    return html;
}

std::string AttentionSection(const ReportContent& c) {
    std::string lists =
        SheetList(c, kSheetIdle, "idle-sheets", "Sheets that contribute nothing",
                  "They lie wholly outside the output: no pixel of the mosaic comes from them.") +
        SheetList(c, kSheetCut, "cut-sheets", "Sheets cut by the output",
                  "Some of each lies outside the output and is left out of the mosaic.") +
        SheetList(c, kSheetNodata | kSheetPalette, "nodata-palette-sheets", "Nodata and palette sheets",
                  "A sheet's pixels whose samples all equal its declared nodata value let the sheets below "
                  "show, as in gdalwarp, unless --srcnodata set another value or none; a palette image's "
                  "indices are composed as grey.") +
        SheetList(c, kSheetLost, "lost-sheets", "Sheets lost while composing",
                  "They could not be read again while the rows were composed: their area is missing from "
                  "then on.");
    // The warning list follows whether or not any sheet list was produced.
    if (lists.empty()) lists = "<p id=\"no-attention\">No sheet needs attention.</p>\n";
    return "<h2 id=\"attention\">What needs attention</h2>\n" + lists + WarningList(c);
}

}  // namespace

namespace {

std::string TableName(const ReportContent& c, int table) {
    // Non-negative tables are sheets and link to their footprint. -1 is the output's table, named
    // by its origin when it has one, else by its table field.
    if (table >= 0) return SheetLink(c, size_t(table));
    return "output table <span class=\"path\">" +
           HtmlText(c.output.origin.empty() ? c.output.table : c.output.origin) + "</span>";
}

std::string Cell(const std::string& text) { return "<td class=\"n\">" + text + "</td>"; }

std::string ResidualSection(const ReportContent& c, const Residuals& r) {
    std::string html = "<h2 id=\"residuals\">Residuals</h2>\n";
    if (r.tables.empty())
        return html +
               "<p id=\"no-residuals\">No table has more than three control points (three fit exactly; "
               "tables written from a sheet's georeferencing fit exactly by construction).</p>\n";
    html +=
        "<p>Each control point against its table's fit (the engine's least squares): where the fit puts its "
        "raster position, less its map position. The largest first; " +
        Grouped(long(r.tables.size())) + (r.tables.size() == 1 ? " table" : " tables") +
        " of more than three points.</p>\n";
    html +=
        "<table id=\"residual-table\"><thead><tr><th>table</th><th>point</th><th>map X</th><th>map Y</th>"
        "<th>dX (" +
        HtmlText(c.unit) + ")</th><th>dY (" + HtmlText(c.unit) + ")</th><th>residual (" + HtmlText(c.unit) +
        ")</th><th>residual (px)</th></tr></thead><tbody>\n";
    // CollectResiduals has already capped r.largest at kListedResiduals and sorted it largest
    // first, so it is printed in order. Pixel residuals appear only where known.
    for (const ResidualPoint& p : r.largest)
        html += "<tr><td>" + TableName(c, p.table) + "</td>" + Cell(std::to_string(p.number)) +
                Cell(Fixed(p.mapX, 3)) + Cell(Fixed(p.mapY, 3)) + Cell(Fixed(p.dx, 4)) +
                Cell(Fixed(p.dy, 4)) + Cell(Fixed(p.meters, 4)) +
                Cell(p.pixelsKnown ? Fixed(p.pixels, 4) : "n/a") + "</tr>\n";
    html += "</tbody></table>\n";
    std::vector<TableFit> order = r.tables;
    // Tables are re-sorted by RMS, largest first. The stable sort keeps list order among equal
    // RMS, which leaves the output table first among ties, and the list is then cut to
    // kListedResiduals.
    std::stable_sort(order.begin(), order.end(),
                     [](const TableFit& a, const TableFit& b) { return a.rmsMeters > b.rmsMeters; });
    if (order.size() > kListedResiduals) order.resize(kListedResiduals);
    html +=
        "<h3>Tables by RMS</h3>\n<table id=\"rms-table\"><thead><tr><th>table</th><th>points</th><th>RMS (" +
        HtmlText(c.unit) + ")</th><th>RMS (px)</th></tr></thead><tbody>\n";
    for (const TableFit& t : order)
        html += "<tr><td>" + TableName(c, t.table) + "</td>" + Cell(std::to_string(t.points)) +
                Cell(Fixed(t.rmsMeters, 4)) + Cell(t.pixelsKnown ? Fixed(t.rmsPixels, 4) : "n/a") + "</tr>\n";
    return html + "</tbody></table>\n";
}

std::string Row(const std::string& name, const std::string& value) {
    return "<tr><th>" + name + "</th><td>" + value + "</td></tr>\n";
}

// Converts KiB to MiB with one decimal: 2 048 000 KiB prints as 2000.0 MiB.
std::string Memory(long long kib) { return Fixed(double(kib) / 1024.0, 1) + " MiB"; }

std::string GridText(const ReportContent& c) {
    const Affine& t = c.output.rasterToMeters;
    const std::string unit = " " + HtmlText(c.unit);
    // Pixel sizes are the lengths of the (a2, b2) and (a3, b3) vectors, which holds for rotated
    // grids too; (a1, b1) is printed as the top-left corner.
    std::string text = "pixel " + Short(std::hypot(t.a2, t.b2)) + " x " + Short(std::hypot(t.a3, t.b3)) +
                       unit + "; top-left corner " + Fixed(t.a1, 3) + ", " + Fixed(t.b1, 3);
    // An extent is given only when a3 and b2 are zero, that is, with no rotation or shear. The far
    // corner is the output's width and height mapped through the affine, and min/max put both
    // corners in order whatever the signs of the steps.
    if (t.a3 == 0 && t.b2 == 0) {
        double x, y;
        t.Apply(c.output.width, c.output.height, &x, &y);
        text += "; extent " + Fixed(std::min(t.a1, x), 3) + " " + Fixed(std::min(t.b1, y), 3) + " " +
                Fixed(std::max(t.a1, x), 3) + " " + Fixed(std::max(t.b1, y), 3);
    } else {
        text += "; rotated";
    }
    return text;
}

std::string RunSection(const ReportContent& c) {
    std::string html = "<h2 id=\"run\">The run</h2>\n<table id=\"run-table\">\n";
    html += Row("outcome", c.failure.empty() ? "finished" : "failed: " + HtmlText(c.failure));
    html += Row("sheets", Grouped(long(SourcesOf(c).size())));
    if (c.outputKnown) {
        html += Row("output", Grouped(c.output.width) + " x " + Grouped(c.output.height) + " pixels, " +
                                  std::to_string(c.output.samples) +
                                  (c.output.samples == 1 ? " sample" : " samples") + " per pixel");
        html += Row("grid", GridText(c));
    }
    html +=
        Row("CRS", c.crs.empty() ? "none known (map coordinates as the tables give them)" : HtmlText(c.crs));
    html +=
        Row("form", HtmlText(c.form) +
                        (c.mosaic.empty() ? "" : ": <span class=\"path\">" + HtmlText(c.mosaic) + "</span>"));
    std::string stages;
    double composing = 0;
    for (const StageTime& s : c.stages) {
        stages += HtmlText(s.name) + " " + Fixed(s.seconds, 2) + " s<br>";
        // The composing time is the seconds of the stage whose name equals composingStage; if
        // several stages share that name, the last one wins.
        if (s.name == c.composingStage) composing = s.seconds;
    }
    html += Row("time per stage", stages);
    // Throughput is output pixels over composing seconds: 20 000 x 10 000 pixels in 40 s gives 5.0
    // Mpx/s. It is shown only when that stage is named, took time and the output size is known, so
    // the division never uses zero.
    if (!c.composingStage.empty() && composing > 0 && c.outputKnown)
        html +=
            Row("throughput", Fixed(double(c.output.width) * double(c.output.height) / composing / 1e6, 1) +
                                  " Mpx/s composed, in " + std::to_string(c.processes) +
                                  (c.processes == 1 ? " process" : " processes"));
    html +=
        Row("peak memory",
            Memory(c.peakKiB) + " this process" +
                (c.peakChildKiB > 0 ? "; " + Memory(c.peakChildKiB) + " the largest band or converter" : ""));
    return html + "</table>\n";
}

// The common folder of the sheets' images, ending in a separator: said once
// in the page's data instead of in every name.
std::string CommonFolder(const std::vector<Source>& sources) {
    if (sources.empty()) return "";
    std::string folder = sources.front().Image();
    for (const Source& s : sources) {
        const std::string image = s.Image();
        size_t k = 0;
        while (k < folder.size() && k < image.size() && folder[k] == image[k]) ++k;
        folder.resize(k);
        if (folder.empty()) break;
    }
    // The prefix is cut back to its last separator so that a partial name is not taken for a
    // folder. With '/' as separator, /a/b/x.tif and /a/bc/y.tif share /a/b, which becomes /a/.
    const size_t slash = folder.rfind(kPathSeparator);
    return slash == std::string::npos ? "" : folder.substr(0, slash + 1);
}

// What the page's script needs to name a sheet: per sheet its name (after
// the common folder), size, pixel size, SheetFlag bits and RMS; the map of
// the sheet on top; all as JSON in an element the browser does not run.
std::string SheetData(const ReportContent& c, const Residuals& r) {
    const std::vector<Source>& sources = SourcesOf(c);
    // -1 marks sheets without a judged table and becomes null in the JSON. The output's table (-1)
    // has no row here and is skipped.
    std::vector<double> rms(sources.size(), -1);
    for (const TableFit& t : r.tables)
        if (t.table >= 0) rms[size_t(t.table)] = t.rmsMeters;
    const std::string folder = CommonFolder(sources);
    std::string json = "{\"unit\":" + JsonString(c.unit) + ",\"crs\":" + JsonString(c.crs) +
                       ",\"folder\":" + JsonString(folder) + ",\"sheets\":[";
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        const Affine& t = s.rasterToMeters;
        // Each sheet is an array in a fixed order: name after the folder, width, height, the two
        // pixel sizes, flag bits and RMS. Dropping folder.size() characters is valid because the
        // folder is a prefix of every image path.
        json += std::string(i ? ",\n" : "\n") + "[" + JsonString(s.Image().substr(folder.size())) + "," +
                std::to_string(s.width) + "," + std::to_string(s.height) + "," +
                JsonNumber(std::hypot(t.a2, t.b2), 4) + "," + JsonNumber(std::hypot(t.a3, t.b3), 4) + "," +
                std::to_string(int(c.flags[i])) + "," +
                (rms[i] < 0 ? std::string("null") : JsonNumber(rms[i], 4)) + "]";
    }
    // The top map is included only when a sheet map exists for a known output and has pixels;
    // otherwise the field is an empty string.
    json +=
        "],\"top\":" + JsonString(c.map && c.outputKnown && !c.map->top.empty() ? TopMapPng(*c.map) : "") +
        "}";
    return "<script id=\"sheet-data\" type=\"application/json\">" + json + "</script>\n";
}

}  // namespace

std::string RenderReportPage(const ReportContent& c) {
    // Residuals are computed once here. The map draws vectors for the kDrawnResidualTables tables
    // of largest RMS, and the residual table lists the kListedResiduals largest points.
    const Residuals residuals =
        CollectResiduals(c.output, SourcesOf(c), kListedResiduals, kDrawnResidualTables);
    std::string page = Head(c) + Outcome(c);
    page += MapSection(c, residuals);
    page += AttentionSection(c);
    page += ResidualSection(c, residuals);
    page += RunSection(c);
    page += SheetData(c, residuals);
    // The script is appended last, after every section and the sheet-data element, so all of them
    // are already parsed when it runs.
    page += "<script>" + std::string(kReportScript) + "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace quilvane::host
