// The compression client record: the settings, callbacks and results of one
// compression. It is a plain C-style record so it can live in a zero-filled
// block from NCSMalloc. Used by one compression, on one thread at a time.
#pragma once

#include <cstdint>

class CNCSFile;

// Path members hold this many characters, terminator included.
constexpr int NCS_MAX_PATH = 260;

// Band layout requested for the image.
enum NCSEcwCompressFormat : int32_t {
    COMPRESS_NONE = 0,
    COMPRESS_UINT8 = 1,  // one grey band
    COMPRESS_MULTI = 2,  // independent bands
    COMPRESS_RGB = 4,    // red, green, blue (further bands written independently)
};

// How hard the encoder should try; the layer accepts any value.
enum NCSEcwCompressHint : int32_t {
    COMPRESS_HINT_NONE = 0,
    COMPRESS_HINT_FAST = 1,
    COMPRESS_HINT_BEST = 2,
    COMPRESS_HINT_INTERNET = 3,
};

struct NCSEcwCompressClient;

// Fills one float (NCSCT_IEEE4) or byte (NCSCT_UINT8) buffer per band with
// line `line`, each `image width` samples long; answers false on failure.
using NCSReadCallback = bool (*)(NCSEcwCompressClient* client, uint32_t line, void** bandRows);
// Reports that every line up to and including `line` has been compressed.
using NCSStatusCallback = void (*)(NCSEcwCompressClient* client, uint32_t line);
// Answers true to stop the compression.
using NCSCancelCallback = bool (*)(NCSEcwCompressClient* client);

struct NCSEcwCompressClient {
    char szInputFilename[NCS_MAX_PATH];
    char szOutputFilename[NCS_MAX_PATH];
    float fTargetCompression;
    NCSEcwCompressFormat eCompressFormat;
    NCSEcwCompressHint eCompressHint;
    uint32_t nBlockSizeX;
    uint32_t nBlockSizeY;
    uint32_t nInOutSizeX;  // image width
    uint32_t nInOutSizeY;  // image height
    uint32_t nInputBands;
    double fCellIncrementX;
    double fCellIncrementY;
    double fOriginX;
    double fOriginY;
    int32_t eCellSizeUnits;  // an NCSCellSizeUnitType value
    char szDatum[16];
    char szProjection[16];

    NCSReadCallback pReadCallback;
    NCSStatusCallback pStatusCallback;
    NCSCancelCallback pCancelCallback;
    void* pClientData;  // for the callbacks; the layer never touches it

    CNCSFile* pFile;  // owned by whoever attached it

    // Results of a finished compression.
    uint64_t nInputSize;
    uint64_t nOutputSize;
    double fCompressionSeconds;
    float fActualCompression;
    double fCompressionMBSec;
};
