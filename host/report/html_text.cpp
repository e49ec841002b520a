/*
 * Turns arbitrary bytes into text the report page can hold. ValidUtf8 replaces each byte that does
 * not begin a well-formed UTF-8 sequence with U+FFFD, and HtmlText and JsonString both work on its
 * result before they escape. The number formatters use std::to_chars, which ignores the locale,
 * and Base64 encodes inlined images.
 */
#include "report/html_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quilvane::host {
namespace {

// U+FFFD encoded as UTF-8.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence starting at text[i], or 0 when none does
// (overlong forms, surrogates and values past U+10FFFF included).
size_t SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length = 0;
    // The narrowed second-byte ranges after E0, ED, F0 and F4 reject overlong three-byte forms,
    // the surrogates, overlong four-byte forms and values above U+10FFFF.
    unsigned low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid, so only its lead byte is replaced.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = SequenceLength(text, i);
        // One bad byte becomes one replacement and the scan resumes at the next byte, which may
        // start a valid sequence: bytes C3 41 give U+FFFD then "A".
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string HtmlText(std::string_view text) {
    const std::string valid = ValidUtf8(text);
    std::string out;
    // Room for some escapes besides the text; the string still grows if more are needed.
    out.reserve(valid.size() + valid.size() / 8);
    for (const char c : valid) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                // A control character has no place in a name on the page.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    out += kReplacement;
                else
                    out += c;
        }
    }
    return out;
}

std::string JsonString(std::string_view text) {
    const std::string valid = ValidUtf8(text);
    std::string out = "\"";
    out.reserve(valid.size() + 2);
    for (size_t i = 0; i < valid.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(valid[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c == 0xE2 && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(valid[i + 2]) & 0xFE) == 0xA8) {
            // U+2028 and U+2029 end a line inside a script.
            out += static_cast<unsigned char>(valid[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Skips the two continuation bytes just handled.
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string Base64(std::string_view bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    const auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
    // Each full group of three bytes gives four six-bit digits, highest first.
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(v >> shift) & 63];
    }
    // One byte left gives two digits and two pads, two bytes give three digits and one pad: "M"
    // gives "TQ==".
    const size_t left = bytes.size() - i;
    if (left > 0) {
        const uint32_t v = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += left == 2 ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Fixed(double value, int digits) {
    if (!std::isfinite(value)) return "n/a";
    char text[64];
    const auto done = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    if (done.ec != std::errc()) return "n/a";
    std::string out(text, done.ptr);
    // Rounding a small negative value leaves a sign on zeros.
    if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

std::string Short(double value, int significant) {
    if (!std::isfinite(value)) return "n/a";
    char text[64];
    // The general format, as printf's %g, drops trailing zeros and switches to an exponent for
    // very small or large values.
    const auto done = std::to_chars(text, text + sizeof text, value, std::chars_format::general, significant);
    if (done.ec != std::errc()) return "n/a";
    return std::string(text, done.ptr);
}

std::string JsonNumber(double value, int significant) {
    return std::isfinite(value) ? Short(value, significant) : "null";
}

std::string Grouped(long long value) {
    // A space goes before each digit whose distance from the end is a multiple of three: 1234567
    // gives "1 234 567".
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

}  // namespace quilvane::host
