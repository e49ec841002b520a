/*
 * Parses a control-point table line by line: only lines containing "Label" are read, and each one
 * must hold two parenthesised comma pairs. The first pair must be finite doubles and the second
 * integers within the 32-bit signed range. The first malformed line stops the read and reports its
 * 1-based line number.
 */
#include "control_point_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "file_reason.h"

namespace quilvane::host {
namespace {

// Splits at the first comma only; a group with no comma rejects the whole line.
bool SplitGroup(const std::string& group, std::string* left, std::string* right) {
    const size_t comma = group.find(',');
    if (comma == std::string::npos) return false;
    *left = group.substr(0, comma);
    *right = group.substr(comma + 1);
    return true;
}

// strtod in the "C" locale, which this program never changes.
bool ParseNumber(const std::string& text, double* value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // Cleared first because strtod sets errno on a range error but never clears it, so a stale
    // value would refuse a good number.
    errno = 0;
    *value = std::strtod(begin, &end);
    return end != begin && errno == 0 && std::isfinite(*value);
}

bool ParseInteger(const std::string& text, long* value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(begin, &end, 10);
    // The bounds keep the value within a 32-bit int even where long is wider; "3000000000" is
    // refused.
    return end != begin && errno == 0 && *value >= -2147483647L - 1 && *value <= 2147483647L;
}

bool ParseLine(const std::string& line, ControlPointEntry* point) {
    const size_t a = line.find('(');
    if (a == std::string::npos) return false;
    // Each bracket is searched for after the one before it, so "Label (10.5,20) (3,4)" yields map
    // 10.5, 20 and column 3, row 4.
    const size_t b = line.find(')', a + 1);
    if (b == std::string::npos) return false;
    const size_t c = line.find('(', b + 1);
    if (c == std::string::npos) return false;
    const size_t d = line.find(')', c + 1);
    if (d == std::string::npos) return false;
    std::string mx, my, rx, ry;
    if (!SplitGroup(line.substr(a + 1, b - a - 1), &mx, &my)) return false;
    if (!SplitGroup(line.substr(c + 1, d - c - 1), &rx, &ry)) return false;
    return ParseNumber(mx, &point->mapX) && ParseNumber(my, &point->mapY) &&
           ParseInteger(rx, &point->column) && ParseInteger(ry, &point->row);
}

}  // namespace

bool ReadControlPointFile(const std::string& path, std::vector<ControlPointEntry>* points,
                          std::string* error) {
    // A directory opens as a stream that reads nothing; ask first.
    const std::string why = WhyCannotRead(path);
    std::ifstream in(path);
    if (!why.empty() || !in) {
        *error = "cannot read table '" + path + "'" + (why.empty() ? "" : ": " + why);
        return false;
    }
    // Cleared only once the file has opened; after a malformed line, the entries read before it
    // stay in *points.
    points->clear();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.find("Label") == std::string::npos) continue;
        ControlPointEntry point;
        if (!ParseLine(line, &point)) {
            *error = "table '" + path + "', line " + std::to_string(number) +
                     ": expected \"(mapX,mapY) (column,row)\"";
            return false;
        }
        points->push_back(point);
    }
    if (in.bad()) {
        *error = "cannot read table '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace quilvane::host
