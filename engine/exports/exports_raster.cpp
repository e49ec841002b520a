// Placeholder bodies until these exports are implemented.
#include "quilvane/quilvane.h"

extern "C" QUILVANE_API void QUILVANE_CALL TiffCloseAllRasters(void) {
}

extern "C" QUILVANE_API void QUILVANE_CALL TiffCloseNewRaster(void) {
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffCloseTmpRaster(void) {
    return 0;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffCreateNewRaster(const char* /*path*/, int /*width*/, int /*height*/) {
    return 0;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffCreateTmpRaster(const char* /*path*/) {
    return 0;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffDumpCurLine(int /*width*/) {
    return 0;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffDumpCurLineToTiff(int /*row*/) {
    return 0;
}

extern "C" QUILVANE_API void QUILVANE_CALL TiffFree(void) {
}

extern "C" QUILVANE_API unsigned int QUILVANE_CALL TiffGetImageHeight(int /*table*/) {
    return 0;
}

extern "C" QUILVANE_API unsigned int QUILVANE_CALL TiffGetImageWidth(int /*table*/) {
    return 0;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffGetSamplesCount(void) {
    return 0;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffInit(void) {
    return 1;
}

extern "C" QUILVANE_API void QUILVANE_CALL TiffInsertRowData(int /*outStart*/, int /*outEnd*/, int /*table*/, int /*srcRow*/, int /*srcStart*/, int /*srcEnd*/) {
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffMakeNewLine(unsigned int /*width*/) {
    return -1;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffOpenAllRasters(void) {
    return 0;
}

extern "C" QUILVANE_API void QUILVANE_CALL TiffTransfomRow(int /*table*/, int /*row*/) {
}

