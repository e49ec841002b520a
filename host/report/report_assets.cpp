/*
 * Holds the report page's stylesheet and script as raw string literals. The script reads sheet
 * records from the JSON in #sheet-data. It zooms, pans and resets the #mosaic-map SVG by changing
 * its viewBox, and names the sheet under the pointer in #sheet-info. To find that sheet, it draws
 * a PNG from data.top onto a canvas and reads each pixel's RGB as the top sheet's index plus one.
 * The map lookup only works after that image has loaded; until then, or when data.top is absent,
 * every point reads as no sheet.
 */
#include "report/report_assets.h"

namespace quilvane::host {

// Footprint polygons take their colour from their `color` attribute through currentColor. A
// footprint thickens either when it is the URL target (#sheet-N) or when the script adds the `lit`
// class. With non-scaling-stroke, line widths stay the same under zoom. The overlay groups ignore
// the pointer, so mousemove always reaches the SVG. Pixelated rendering shows quick-look pixels as
// sharp blocks when zoomed in.
const char kReportStyle[] = R"CSS(
body { font: 14px/1.45 system-ui, sans-serif; margin: 0 auto; max-width: 1280px; padding: 0.5em 1.5em 3em; color: #222; }
h1 { font-size: 1.45em; margin-bottom: 0.2em; }
h2 { font-size: 1.15em; border-bottom: 1px solid #ddd; margin-top: 1.6em; }
h3 { font-size: 1em; margin: 1em 0 0.3em; }
.failure { background: #fde8e8; border: 1px solid #c33; padding: 0.6em 0.9em; }
.ok { color: #185; }
#mosaic-map { display: block; width: 100%; height: auto; max-height: 88vh; border: 1px solid #ccc; cursor: crosshair; user-select: none; }
#mosaic-map text { fill: #333; }
#mosaic-map image { image-rendering: pixelated; }
.fp { stroke: currentColor; fill: currentColor; fill-opacity: 0.07; stroke-width: 1.2px; vector-effect: non-scaling-stroke; pointer-events: none; }
.fp:target, .fp.lit { stroke-width: 3.5px; fill-opacity: 0.3; }
#outlines { fill: none; stroke: #333; stroke-opacity: 0.45; stroke-width: 0.6px; vector-effect: non-scaling-stroke; pointer-events: none; }
#residual-vectors line { stroke: #e00; stroke-width: 1.6px; vector-effect: non-scaling-stroke; }
#residual-vectors circle { fill: #e00; }
#frame rect, #frame line, .north line { fill: none; stroke: #444; stroke-width: 1px; vector-effect: non-scaling-stroke; }
.north line { stroke-width: 2.5px; }
.north path { fill: #444; }
#scale-bar rect { fill: #333; }
#sheet-info { position: sticky; bottom: 0; background: #fffbe6; border: 1px solid #e2c462; padding: 0.35em 0.7em; min-height: 1.45em; font-size: 13px; white-space: pre-wrap; }
.legend { margin: 0.4em 0; padding: 0; list-style: none; }
.legend li { display: inline-block; margin-right: 1.4em; }
.swatch { display: inline-block; width: 1.1em; height: 0.9em; vertical-align: -0.1em; border: 1px solid #999; margin-right: 0.3em; }
.notes li { margin: 0.2em 0; }
table { border-collapse: collapse; margin: 0.3em 0; }
th, td { padding: 2px 9px; border-bottom: 1px solid #eee; text-align: left; vertical-align: top; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
code, .path { font-family: ui-monospace, monospace; font-size: 12.5px; overflow-wrap: anywhere; }
)CSS";

// Wheel zoom scales the viewBox by 0.8 or 1.25 about the pointer: new x = p − (p − x)·k, so the
// map point under the cursor stays put. Dragging shifts the viewBox by the pointer's offset from
// the grab point in map units. sheetAt turns a pixel's RGB into an index, where 0 (no sheet)
// becomes −1. The flag bits tested in `show` are the SheetFlag values 1 through 64. Field 6 holds
// the RMS or null. The data-read-ms and data-map-ready attributes record when the page was read
// and when the lookup became usable.
const char kReportScript[] = R"JS(
(function () {
  "use strict";
  // When the page had been read: this script comes last.
  document.body.setAttribute("data-read-ms", String(Math.round(performance.now())));
  var data = JSON.parse(document.getElementById("sheet-data").textContent);
  var svg = document.getElementById("mosaic-map"), info = document.getElementById("sheet-info");
  if (!svg) return;
  var view = svg.viewBox.baseVal, home = [view.x, view.y, view.width, view.height];
  var W = +svg.getAttribute("data-width"), H = +svg.getAttribute("data-height");
  function toMap(e) {
    var p = svg.createSVGPoint();
    p.x = e.clientX; p.y = e.clientY;
    return p.matrixTransform(svg.getScreenCTM().inverse());
  }
  // Zoom with the wheel about the pointer, pan by dragging, back with a double click.
  svg.addEventListener("wheel", function (e) {
    e.preventDefault();
    var p = toMap(e), k = e.deltaY < 0 ? 0.8 : 1.25;
    view.x = p.x - (p.x - view.x) * k; view.y = p.y - (p.y - view.y) * k;
    view.width *= k; view.height *= k;
  }, { passive: false });
  var drag = null;
  svg.addEventListener("mousedown", function (e) { drag = toMap(e); e.preventDefault(); });
  window.addEventListener("mouseup", function () { drag = null; });
  svg.addEventListener("dblclick", function () { view.x = home[0]; view.y = home[1]; view.width = home[2]; view.height = home[3]; });
  // The sheet on top at a quick-look pixel, from the map of sheets.
  var top = null, lit = null;
  function sheetAt(x, y) {
    x = Math.floor(x); y = Math.floor(y);
    if (!top || x < 0 || y < 0 || x >= W || y >= H) return -1;
    var o = (y * W + x) * 4;
    return (top[o] << 16 | top[o + 1] << 8 | top[o + 2]) - 1;
  }
  function show(i) {
    if (lit) lit.classList.remove("lit");
    lit = i >= 0 ? document.getElementById("sheet-" + i) : null;
    if (lit) lit.classList.add("lit");
    if (i < 0 || i >= data.sheets.length) { info.textContent = "No sheet here."; return; }
    var s = data.sheets[i], f = s[5];
    var crs = f & 1 ? data.crs : (data.crs ? "none (taken as " + data.crs + ")" : "none");
    info.textContent = "Sheet " + (i + 1) + " of " + data.sheets.length + ": " + data.folder + s[0] +
      "\n" + s[1] + " x " + s[2] + " pixels of " + s[3] + " x " + s[4] + " " + data.unit + "; CRS " + crs +
      "; table " + (f & 64 ? "generated from its georeferencing" : "written by the user") +
      (s[6] === null ? "" : "; RMS " + s[6] + " " + data.unit) +
      (f & 2 ? "; declares nodata" : "") + (f & 4 ? "; palette" : "") + (f & 8 ? "; cut by the output" : "") +
      (f & 16 ? "; contributes nothing" : "") + (f & 32 ? "; lost while composing" : "");
    info.setAttribute("data-sheet", String(i));
  }
  svg.addEventListener("mousemove", function (e) {
    var p = toMap(e);
    if (drag) { view.x -= p.x - drag.x; view.y -= p.y - drag.y; return; }
    show(sheetAt(p.x, p.y));
  });
  if (!data.top) return;
  var img = new Image();
  img.onload = function () {
    var canvas = document.createElement("canvas");
    canvas.width = W; canvas.height = H;
    var g = canvas.getContext("2d");
    g.drawImage(img, 0, 0);
    top = g.getImageData(0, 0, W, H).data;
    document.body.setAttribute("data-map-ready", "1");
    // A place given in the address (#at=X,Y in quick-look pixels) is named at once.
    var at = /^#at=(\d+),(\d+)$/.exec(location.hash);
    if (at) show(sheetAt(+at[1], +at[2]));
  };
  img.src = "data:image/png;base64," + data.top;
})();
)JS";

}  // namespace quilvane::host
