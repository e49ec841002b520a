#include "common/control_point_file.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "common/number_text.h"
#include "common/piece_reader.h"

namespace quilvane {

namespace {

// The four value texts of a control-point line, in the order of the fields.
struct Groups {
    std::string_view meterX, meterY, rasterX, rasterY;
};

// The first bracketed group and the next one, each split at its first comma.
std::optional<Groups> FindGroups(std::string_view piece) {
    constexpr auto npos = std::string_view::npos;
    const size_t a = piece.find('(');
    if (a == npos) return std::nullopt;
    const size_t b = piece.find(')', a + 1);
    if (b == npos) return std::nullopt;
    const size_t c = piece.find('(', b + 1);
    if (c == npos) return std::nullopt;
    const size_t d = piece.find(')', c + 1);
    if (d == npos) return std::nullopt;
    const std::string_view metres = piece.substr(a + 1, b - a - 1);
    const std::string_view raster = piece.substr(c + 1, d - c - 1);
    const size_t mc = metres.find(',');
    const size_t rc = raster.find(',');
    if (mc == npos || rc == npos) return std::nullopt;
    return Groups{metres.substr(0, mc), metres.substr(mc + 1), raster.substr(0, rc), raster.substr(rc + 1)};
}

bool OnlySpaceFrom(std::string_view text, size_t from) {
    for (size_t i = from; i < text.size(); ++i)
        if (!(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\v' || text[i] == '\f' ||
              text[i] == '\r'))
            return false;
    return true;
}

// Shortest text that reads back as the value, with a full stop whatever the
// process locale says.
std::string DecimalText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("?");
}

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text)
        if (c != '\n' && c != '\r') quoted.push_back(c);
    return quoted + "\"";
}

// A value text that its rule reads only in part (decimals of a raster
// number cut, text after a number, no number at all).
void CheckValue(const char* field, std::string_view text, bool integer, size_t line,
                std::vector<TableWarning>& warnings) {
    size_t used = 0;
    std::string read;
    if (integer) {
        const std::optional<int32_t> value = ParseLeadingInt32(text, IntOverflow::kRefuse, &used);
        read = std::to_string(value.value_or(0));
    } else {
        read = DecimalText(ParseDecimal(text, &used));
    }
    // A raster number written with a zero fraction ("12.0") loses nothing.
    size_t rest = used;
    if (integer && used > 0 && rest < text.size() && text[rest] == '.')
        for (++rest; rest < text.size() && text[rest] == '0';) ++rest;
    if (used > 0 && OnlySpaceFrom(text, rest)) return;
    warnings.push_back({line, std::string(field) + " " + Quoted(text) + " read as " + read});
}

// A text that is a decimal number and nothing else but white space.
bool IsNumber(std::string_view text) {
    size_t used = 0;
    ParseDecimal(text, &used);
    return used > 0 && OnlySpaceFrom(text, used);
}

bool HoldsNumberGroups(std::string_view piece) {
    const std::optional<Groups> groups = FindGroups(piece);
    return groups && IsNumber(groups->meterX) && IsNumber(groups->meterY) && IsNumber(groups->rasterX) &&
           IsNumber(groups->rasterY);
}

}  // namespace

bool IsControlPointLine(std::string_view piece) { return piece.find("Label") != std::string_view::npos; }

bool ParseControlPointLine(std::string_view piece, ControlPoint& point) {
    const std::optional<Groups> groups = FindGroups(piece);
    if (!groups) return false;
    const double meterX = ParseDecimal(groups->meterX);
    const double meterY = ParseDecimal(groups->meterY);
    const std::optional<int32_t> rasterX = ParseLeadingInt32(groups->rasterX, IntOverflow::kRefuse);
    const std::optional<int32_t> rasterY = ParseLeadingInt32(groups->rasterY, IntOverflow::kRefuse);
    if (!std::isfinite(meterX) || !std::isfinite(meterY) || !rasterX || !rasterY) return false;
    point.RasterX = *rasterX;
    point.RasterY = *rasterY;
    point.MeterX = meterX;
    point.MeterY = meterY;
    return true;
}

Result<ControlPointTable> ReadControlPoints(PieceReader& reader) {
    ControlPointTable table;
    std::string piece;
    size_t line = 1;
    while (reader.Next(piece)) {
        ControlPoint point;
        if (!IsControlPointLine(piece)) {
            // Read as a remark, yet it holds a control point: two groups of
            // numbers (a header naming the groups in words does not count).
            if (HoldsNumberGroups(piece))
                table.warnings.push_back({line, "control point without \"Label\" ignored: " + Quoted(piece)});
        } else if (!ParseControlPointLine(piece, point)) {
            return Status::InvalidData(
                "line " + std::to_string(line) +
                ": not a control point of the form (X,Y) (column,row): " + Quoted(piece));
        } else {
            const Groups groups = *FindGroups(piece);
            CheckValue("map X", groups.meterX, false, line, table.warnings);
            CheckValue("map Y", groups.meterY, false, line, table.warnings);
            CheckValue("raster column", groups.rasterX, true, line, table.warnings);
            CheckValue("raster row", groups.rasterY, true, line, table.warnings);
            table.points.push_back(point);
        }
        line = reader.LineFeeds() + 1;
    }
    // A read error (a directory, say) must not pass for a short table.
    if (reader.Failed()) return Status::IoError(std::strerror(reader.Error()));
    return table;
}

Result<ControlPointTable> ReadControlPointFile(const std::string& path) {
    PieceReader reader(PieceReader::kTableBuffer);
    const Status opened = reader.Open(path);
    if (!opened.ok()) return opened;
    return ReadControlPoints(reader);
}

}  // namespace quilvane
