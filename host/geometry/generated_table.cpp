#include "geometry/generated_table.h"

#include <cstdio>

#include "common/control_point_file.h"

namespace quilvane::host {
namespace {

// The table's point lines, "LabelK (X,Y) (column,row)": at most 85
// characters, so each is one piece of the table reader.
std::vector<std::string> PointLines(const Affine& rasterToMap, uint32_t width, uint32_t height) {
    const int64_t w = width, h = height;
    const int64_t points[5][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}, {w / 2, h / 2}};
    std::vector<std::string> lines;
    int k = 0;
    for (const auto& p : points) {
        double x, y;
        rasterToMap.Apply(static_cast<double>(p[0]), static_cast<double>(p[1]), &x, &y);
        char line[160];
        std::snprintf(line, sizeof line, "Label%d (%.17g,%.17g) (%lld,%lld)\n", ++k, x, y,
                      static_cast<long long>(p[0]), static_cast<long long>(p[1]));
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace

std::string GeneratedTableText(const Affine& rasterToMap, uint32_t width, uint32_t height,
                               const std::string& about) {
    std::string text;
    // The reader takes every line holding the word "Label" as a point; the
    // description must not look like one.
    for (char c : about) text += c == '\n' || c == '\r' ? ' ' : c;
    if (text.find("Label") != std::string::npos) text = "Control points";
    text += "\n";
    for (const std::string& line : PointLines(rasterToMap, width, height)) text += line;
    return text;
}

Result<std::vector<ControlPoint>> GeneratedTablePoints(const Affine& rasterToMap, uint32_t width,
                                                       uint32_t height) {
    std::vector<ControlPoint> points;
    for (const std::string& line : PointLines(rasterToMap, width, height)) {
        ControlPoint p;
        if (!ParseControlPointLine(line, p))
            return Status::InvalidData("a corner lies beyond the numbers a table holds: " +
                                       line.substr(0, line.size() - 1));
        points.push_back(p);
    }
    return points;
}

}  // namespace quilvane::host
