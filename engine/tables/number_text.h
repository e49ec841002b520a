// Reads numbers out of table-file text with the C library's atof/atoi rules,
// but never through the process locale: a host that has set a locale with a
// decimal comma must read the same points.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quilvane {

// Leading white space, then the longest prefix forming a decimal number
// (optional sign, digits with an optional full stop, optional exponent);
// 0.0 when there is none. "inf", "infinity" and "nan" (any case) are read as
// in C. A magnitude beyond double gives an infinity, a tiny one 0.0 or a
// subnormal, as strtod does.
double ParseDecimal(std::string_view text);

// Leading white space, an optional sign, decimal digits; 0 when there are
// none. Empty when the value lies outside int32 (where atoi has no defined
// result).
std::optional<int32_t> ParseInt32(std::string_view text);

}  // namespace quilvane
