// The image description handed to a file view before it writes an image.
// Plain records: one thread at a time per record.
#pragma once

#include <cstdint>

// Sample type in which the read callback delivers band rows.
enum NCSEcwCellType : int32_t {
    NCSCT_UINT8 = 0,  // one unsigned byte per sample
    NCSCT_IEEE4 = 8,  // 32-bit float per sample, 0.0 to 255.0 for 8-bit images
};

// How the bands are to be interpreted in the written image.
enum NCSFileColorSpace : int32_t {
    NCSCS_NONE = 0,       // independent bands
    NCSCS_GREYSCALE = 1,  // one grey band
    NCSCS_RGB = 4,        // three bands red, green, blue
};

// Unit of the cell increments; kept only as a description of the image.
enum NCSCellSizeUnitType : int32_t {
    NCSCSU_INVALID = 0,
    NCSCSU_METERS = 1,
    NCSCSU_DEGREES = 2,
    NCSCSU_FEET = 3,
};

// Optional description of one band; the layer does not need any.
struct NCSFileBandInfo {
    uint8_t nBits;
    bool bSigned;
    const char* szDesc;
};

// Plain record filled by the caller. Text pointers are borrowed for the
// SetFileInfo call only; the written image carries no georeferencing.
struct NCSFileViewFileInfoEx {
    uint32_t nSizeX;  // width in pixels
    uint32_t nSizeY;  // height in lines
    uint16_t nBands;
    uint16_t nCompressionRate;  // target ratio, e.g. 10 for 10:1
    NCSCellSizeUnitType eCellSizeUnits;
    double fCellIncrementX;
    double fCellIncrementY;
    double fOriginX;
    double fOriginY;
    const char* szDatum;
    const char* szProjection;
    double fCWRotationDegrees;
    NCSFileColorSpace eColorSpace;
    NCSEcwCellType eCellType;
    NCSFileBandInfo* pBands;  // may be null
};
