/*
 * Checks the two text-to-number readers the table and parameter readers use: ParseDecimal takes
 * the longest decimal prefix as atof would, and ParseLeadingInt32 takes a sign and digits, then
 * either refuses or saturates a value beyond int32. Both can report how many characters they read.
 * The cases sit in tables run in loops, with the quoted text in each failure message. The last
 * test checks that a process locale with a decimal comma does not change how a point is read.
 */
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/decimal_comma_locale.h"

namespace quilvane::test {
namespace {

// EXPECT_EQ compares exactly, so value is the double that its own literal yields, with no
// tolerance.
struct DecimalCase {
    const char* text;
    double value;
};

TEST(ParseDecimal, ReadsTheLongestDecimalPrefixLikeAtof) {
    const double inf = std::numeric_limits<double>::infinity();
    // "2,3" and "12,5" stop at the comma, "1e" and "1e+" drop an exponent marker that has no
    // digits after it, and "0x10" reads only its leading 0.
    const DecimalCase cases[] = {
        {"250.50", 250.5},
        {"  875.25", 875.25},
        {"\t\n\v\f\r 7", 7.0},
        {"2,3", 2.0},
        {"-0.5", -0.5},
        {"+1.5", 1.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"2.5e+1x", 25.0},
        {"", 0.0},
        {"   ", 0.0},
        {"abc", 0.0},
        {"-", 0.0},
        {".", 0.0},
        {"0x10", 0.0},
        {"1 000", 1.0},
        {"12,5", 12.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"0.000000000000000000000000000001e30", 1.0},
        {"1e99999999999999999999", inf},
        {"Inf", inf},
        {"-infinity", -inf},
    };
    for (const DecimalCase& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
    // NaN never equals itself and -0 equals 0 under ==, so these two results are checked by class
    // and by sign bit instead.
    EXPECT_TRUE(std::isnan(ParseDecimal(" NaN")));
    EXPECT_TRUE(std::signbit(ParseDecimal("-0")));
}

TEST(ParseLeadingInt32, ReadsSignAndDigitsUnderEitherPolicy) {
    // Every value fits in int32, so both policies must agree. "- 3" reads nothing because a space
    // after the sign ends the read, and the leading zeros do not count towards overflow.
    const std::pair<const char*, int32_t> cases[] = {
        {"12", 12},
        {" -3", -3},
        {"+4", 4},
        {"12.9", 12},
        {"", 0},
        {"x", 0},
        {"- 3", 0},
        {"\t42 ", 42},
        {"480abc", 480},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"000000000000000000000012", 12},
    };
    for (IntOverflow policy : {IntOverflow::kRefuse, IntOverflow::kSaturate}) {
        for (const auto& [text, value] : cases) {
            const auto parsed = ParseLeadingInt32(text, policy);
            ASSERT_TRUE(parsed.has_value()) << '"' << text << '"';
            EXPECT_EQ(*parsed, value) << '"' << text << '"';
        }
    }
}

// Beyond int32 the table reader refuses the value and the parameter reader
// takes the nearest limit.
TEST(ParseLeadingInt32, OverflowFollowsThePolicy) {
    const struct {
        const char* text;
        int32_t saturated;
    } cases[] = {
        {"2147483648", INT32_MAX},
        {"-2147483649", INT32_MIN},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"99999999999999999999999", INT32_MAX},
    };
    for (const auto& c : cases) {
        // kRefuse gives an empty optional. kSaturate gives the nearest limit, which is compared
        // against the optional's value.
        EXPECT_FALSE(ParseLeadingInt32(c.text, IntOverflow::kRefuse).has_value()) << '"' << c.text << '"';
        EXPECT_EQ(ParseLeadingInt32(c.text, IntOverflow::kSaturate), c.saturated) << '"' << c.text << '"';
    }
}

// How much of the text each rule reads: what the table reader's warnings
// rest on.
TEST(NumberText, CountsTheCharactersRead) {
    // Characters each reader takes, leading white space included. " 12.9 " is 5 for the decimal
    // (space, 1, 2, point, 9) and 3 for the integer. "1e" is 1 because a bare exponent is left
    // unread, and "inf" is 0 as an integer.
    const struct {
        const char* text;
        size_t decimal, integer;
    } cases[] = {
        {"12", 2, 2},   {" 12.9 ", 5, 3}, {"abc", 0, 0},   {"", 0, 0},     {"-", 0, 0},
        {"1e3x", 3, 1}, {"1e", 1, 1},     {" +7,5", 3, 3}, {"inf", 3, 0},  {"-Infinity!", 9, 0},
        {"nan", 3, 0},  {".5", 2, 0},     {"5.", 2, 1},    {"\t-0", 3, 3},
    };
    for (const auto& c : cases) {
        // Starting at 99 makes a reader that never writes the count fail the check.
        size_t used = 99;
        ParseDecimal(c.text, &used);
        EXPECT_EQ(used, c.decimal) << '"' << c.text << '"';
        used = 99;
        ParseLeadingInt32(c.text, IntOverflow::kSaturate, &used);
        EXPECT_EQ(used, c.integer) << '"' << c.text << '"';
    }
}

TEST(ParseDecimal, IgnoresAProcessLocaleWithADecimalComma) {
    quilvane::test::DecimalCommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << quilvane::test::DecimalCommaLocale::kMissing;
    EXPECT_EQ(ParseDecimal("250.50"), 250.5);
    // The comma still ends the number under the comma locale, so the result is 250 and not 250.5.
    EXPECT_EQ(ParseDecimal("250,50"), 250.0);
}

}  // namespace
}  // namespace quilvane::test
