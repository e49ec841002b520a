// The number rules of the system's text files: the C library's atoi and atof
// rules, but never through the process locale (a host that has set a locale
// with a decimal comma must read the same numbers). What happens beyond int32
// is the caller's choice: the table reader refuses such a value, the
// converters' parameter reader saturates it.
// Plain functions of their arguments (no locale): safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quilvane {

// Leading white space, then the longest prefix forming a decimal number
// (optional sign, digits with an optional full stop, optional exponent);
// 0.0 when there is none. "inf", "infinity" and "nan" (any case) are read as
// in C. A magnitude beyond double gives an infinity, a tiny one 0.0 or a
// subnormal, as strtod does. *consumed (when given) is set to the number of
// characters read, white space included; 0 when there is no number.
double ParseDecimal(std::string_view text, size_t* consumed = nullptr);

enum class IntOverflow {
    kRefuse,    // a value outside int32 gives no value at all
    kSaturate,  // ... gives INT32_MIN or INT32_MAX
};

// Leading white space, an optional sign, decimal digits up to the first other
// character; 0 when there are none. Empty only under IntOverflow::kRefuse, for
// a value outside int32 (where atoi has no defined result). *consumed as for
// ParseDecimal.
std::optional<int32_t> ParseLeadingInt32(std::string_view text, IntOverflow overflow,
                                         size_t* consumed = nullptr);

}  // namespace quilvane
