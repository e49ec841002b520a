// Reads the converters' job description from "inparam.txt". Single-threaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quilvane::converters {

// The job a converter finds in its parameter file: the raw row file and its
// layout (samples per pixel, width in pixels, height in rows).
struct ConversionParams {
    std::string RawPath;
    int32_t SampleCount = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// Finds "inparam.txt" in the current directory and reads its four lines, each
// in pieces of at most 259 characters (a longer line spills into the next).
// Numbers follow the atoi rules in the C locale, saturated to 32 bits
// (ParseLeadingInt32 with IntOverflow::kSaturate).
// repeatMissing: false empties the number buffer before each read, so a
// missing line gives 0; true keeps the previous line's text for a missing one.
// Returns std::nullopt when the file cannot be opened or read (or the current directory
// does not fit the 260-byte path buffer); the failure report has then been
// written and a key waited for, and the caller exits with code 1.
std::optional<ConversionParams> ReadConversionParams(bool repeatMissing);

// Same, for the parameter file at an explicit path (used by the above; the
// path is what the failure message names).
std::optional<ConversionParams> ReadConversionParamsFrom(const std::string& path, bool repeatMissing);

}  // namespace quilvane::converters
