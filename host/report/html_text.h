// Text as the report page holds it: any file name, whatever its bytes, made
// safe for HTML and for the page's data, numbers written the same in every
// locale, and images inlined as base64.
// Plain functions: safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quilvane::host {

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD: a
// sheet's name is bytes, the page is UTF-8.
std::string ValidUtf8(std::string_view text);

// `text` for an HTML element or a quoted attribute: & < > " ' escaped,
// control characters shown as U+FFFD, valid UTF-8.
std::string HtmlText(std::string_view text);

// `text` as a JSON string literal, quotes included, that is also safe inside
// a <script> element: < > & and the two line separators JavaScript ends
// lines at are escaped.
std::string JsonString(std::string_view text);

// The base64 form of `bytes` (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

// `value` with `digits` decimals, a full stop whatever the locale; "-0.00"
// comes out as "0.00". Non-finite values come out as "n/a".
std::string Fixed(double value, int digits);

// `value` in at most `significant` significant digits, shortest form
// ("0.5", "1e-07", "12000"), a full stop whatever the locale.
std::string Short(double value, int significant = 6);

// `value` as a JSON number in at most `significant` significant digits;
// null when it is not finite (JSON has no infinity).
std::string JsonNumber(double value, int significant = 6);

// "12 345 678": thousands apart, as the rest of the page counts.
std::string Grouped(long long value);

}  // namespace quilvane::host
