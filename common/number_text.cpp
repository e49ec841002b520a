/*
 * Reads decimal and integer text by the C library's leading-prefix rules, but with its own
 * character tests, so no locale is consulted. ReadDecimal finds the extent of a decimal number by
 * hand and hands only that span, without its sign, to std::from_chars. When the conversion reports
 * out of range, LeadingExponent chooses between infinity and zero. ParseLeadingInt32 adds up
 * digits itself in 64 bits and either refuses or clamps at the int32 limit of the sign. Both
 * report the characters taken, white space included, through an optional count.
 */
#include "common/number_text.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace quilvane {

namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the lowercased text with word, which must already be lower case. Callers pass at no
// greater than text.size(); the size test then keeps every index inside text.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (Lower(text[at + i]) != word[i]) return false;
    return true;
}

size_t SkipSpace(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    return i;
}

// Decimal exponent of the leading significant digit of a number that the
// conversion found out of range: positive means it overflowed, otherwise it
// underflowed.
long long LeadingExponent(std::string_view digits) {
    long long position = 0;  // digits before the point, counted from the first non-zero
    bool seenPoint = false, seenSignificant = false;
    size_t i = 0;
    for (; i < digits.size() && (IsDigit(digits[i]) || digits[i] == '.'); ++i) {
        const char c = digits[i];
        if (c == '.') {
            seenPoint = true;
        } else if (!seenSignificant && c == '0') {
            if (seenPoint) --position;
        } else {
            // Once a significant digit has been seen, later zeros also land here, so "100" counts
            // 3 integer digits.
            if (!seenSignificant) seenSignificant = true;
            if (!seenPoint) ++position;
        }
    }
    long long exponent = 0;
    if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
        for (; i < digits.size() && IsDigit(digits[i]); ++i)
            if (exponent < 1000000) exponent = exponent * 10 + (digits[i] - '0');
        if (negative) exponent = -exponent;
    }
    return position + exponent;
}

double ReadDecimal(std::string_view text, size_t& end) {
    // Cleared first, so every return that finds no number reports nothing consumed.
    end = 0;
    size_t i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const double sign = negative ? -1.0 : 1.0;

    if (StartsWithNoCase(text, i, "inf")) {
        // "infinity" is tried after "inf" matched: "Infinity" consumes 8 characters, "infinite"
        // only 3. The sign is not applied to NaN.
        end = i + (StartsWithNoCase(text, i, "infinity") ? 8 : 3);
        return sign * std::numeric_limits<double>::infinity();
    }
    if (StartsWithNoCase(text, i, "nan")) {
        end = i + 3;
        return std::numeric_limits<double>::quiet_NaN();
    }

    // Find the extent of the decimal number by hand, so that only that text
    // (never a hexadecimal form) is converted.
    const size_t start = i;
    size_t mantissaDigits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++mantissaDigits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++mantissaDigits;
    }
    // A lone sign or full stop has no digits: 0.0 with end still 0, even though white space and a
    // sign were skipped.
    if (mantissaDigits == 0) return 0.0;
    // The exponent is taken only when at least one digit follows the e and its optional sign: in
    // "2.5e+" the number ends after "2.5", with end 3.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < text.size() && IsDigit(text[e])) {
            while (e < text.size() && IsDigit(text[e])) ++e;
            i = e;
        }
    }
    end = i;

    const std::string_view number = text.substr(start, i - start);
    double value = 0.0;
    const auto result =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    // from_chars leaves value untouched when out of range, so the direction comes from
    // LeadingExponent. The sign is applied afterwards, so "-1e-999" gives -0.0.
    if (result.ec == std::errc::result_out_of_range)
        value = LeadingExponent(number) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (result.ec != std::errc())
        value = 0.0;
    return sign * value;
}

}  // namespace

double ParseDecimal(std::string_view text, size_t* consumed) {
    size_t end = 0;
    const double value = ReadDecimal(text, end);
    if (consumed) *consumed = end;
    return value;
}

// Under kSaturate the magnitude is clamped at every step, so magnitude * 10 + 9 always fits in 64
// bits, and the digits after the clamp are still consumed. "-2147483648" reaches the limit without
// passing it and gives INT32_MIN; "2147483648" passes 2147483647.
std::optional<int32_t> ParseLeadingInt32(std::string_view text, IntOverflow overflow, size_t* consumed) {
    size_t i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate away from zero in 64 bits, toward the limit of the sign so
    // that INT32_MIN is reachable.
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    long long magnitude = 0;
    const size_t firstDigit = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit) {
            if (overflow == IntOverflow::kRefuse) {
                if (consumed) *consumed = 0;
                return std::nullopt;
            }
            magnitude = limit;
        }
    }
    // When there are no digits, consumed is 0 even if white space or a sign was skipped, and the
    // value is 0.
    if (consumed) *consumed = i == firstDigit ? 0 : i;
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace quilvane
