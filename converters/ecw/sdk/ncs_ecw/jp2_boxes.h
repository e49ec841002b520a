// The JP2 boxes around a code stream, laid out as OpenJPEG writes them for the
// classic path: signature, file type, header (image header and colour
// specification), then the code-stream box. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <vector>

// Colour specification values (enumerated colour spaces) we write.
enum class Jp2Colour : uint32_t {
    Unspecified = 0,  // what OpenJPEG writes for bands with no stated colour
    Srgb = 16,
    Grey = 17,
};

// Every box before the code stream for a width x height image of `bands`
// unsigned 8-bit bands.
std::vector<uint8_t> Jp2HeaderBoxes(uint32_t width, uint32_t height, uint16_t bands, Jp2Colour colour);

// The 8-byte header of the code-stream box. `length` is the whole box in
// bytes, header included; 0 stands for "up to the end of the file".
std::vector<uint8_t> Jp2CodestreamBoxHeader(uint32_t length);
