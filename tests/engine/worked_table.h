// The worked example of a three-point table, shared by the core tests.
// For test code, one thread at a time.
#pragma once

namespace quilvane::test {

// The worked three-point table: raster (column, row) -> map (X, Y) metres.
inline const char* kThreePointTable =
    "Control points of the output raster\r\n"
    "Label1 (1000.0, 2000.0) (0,0)\r\n"
    "Label2 (1010.0, 2000.0) (10,0)\r\n"
    "Label3 (1000.0, 1990.0) (0,10)\r\n";

}  // namespace quilvane::test
