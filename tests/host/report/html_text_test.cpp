// Names and numbers as the page holds them: any bytes a file name may have
// become text that neither ends an element or attribute nor a script, and
// numbers read the same in every locale.
#include "report/html_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/decimal_comma_locale.h"

namespace quilvane::test {
namespace {

using host::Base64;
using host::Fixed;
using host::HtmlText;
using host::JsonString;

TEST(HtmlText, EscapesMarkupQuotesControlsAndBadBytes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"sheet 7.tif", "sheet 7.tif"},
        {"<script>alert(1)</script>.tif", "&lt;script&gt;alert(1)&lt;/script&gt;.tif"},
        {"a&b \"c\" 'd'.tif", "a&amp;b &quot;c&quot; &#39;d&#39;.tif"},
        {"line\nbreak\t.tif",
         "line\xEF\xBF\xBD"
         "break\xEF\xBF\xBD.tif"},
        {"caf\xC3\xA9.tif", "caf\xC3\xA9.tif"},                            // UTF-8 stays
        {"caf\xE9.tif", "caf\xEF\xBF\xBD.tif"},                            // Latin-1 byte
        {"\xC0\xAF.tif", "\xEF\xBF\xBD\xEF\xBF\xBD.tif"},                  // overlong '/'
        {"\xED\xA0\x80.tif", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.tif"},  // a surrogate
        {"\xF0\x9F\x97\xBA.tif", "\xF0\x9F\x97\xBA.tif"},                  // a four-byte character
        {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},                    // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(HtmlText(c.in), c.out) << c.in;
}

TEST(JsonString, StaysInsideItsScriptAndItsQuotes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain.tif", "\"plain.tif\""},
        {"</script><b>.tif", "\"\\u003c/script\\u003e\\u003cb\\u003e.tif\""},
        {"back\\slash \"quote\"", "\"back\\\\slash \\\"quote\\\"\""},
        {"tab\there\x01", "\"tab\\u0009here\\u0001\""},
        {"a&b", "\"a\\u0026b\""},
        {"line\xE2\x80\xA8sep\xE2\x80\xA9", "\"line\\u2028sep\\u2029\""},
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

// RFC 4648, section 10.
TEST(Base64, MatchesTheTestVectorsOfItsStandard) {
    const struct {
        std::string in, out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) EXPECT_EQ(Base64(c.in), c.out) << c.in;
    EXPECT_EQ(Base64(std::string("\x00\xFF\xFE", 3)), "AP/+");
}

TEST(Fixed, WritesAFullStopWhateverTheLocale) {
    DecimalCommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << DecimalCommaLocale::kMissing;
    EXPECT_EQ(Fixed(4099579.5, 3), "4099579.500");
    EXPECT_EQ(Fixed(-0.00004, 4), "0.0000");  // no sign left on a zero
    EXPECT_EQ(Fixed(-1.25, 1), "-1.2");
    EXPECT_EQ(host::Short(0.5), "0.5");
    EXPECT_EQ(host::Grouped(1234567), "1 234 567");
    EXPECT_EQ(host::JsonNumber(0.25), "0.25");
    EXPECT_EQ(host::JsonNumber(1.0 / 0.0), "null");
}

}  // namespace
}  // namespace quilvane::test
