// Placeholder bodies until these exports are implemented.
#include "quilvane/quilvane.h"

extern "C" QUILVANE_API int QUILVANE_CALL TiffAddTable(const char* /*path*/) {
    return -1;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffCheckRectify(int /*table*/) {
    return 0;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffCreateFile(const char* /*path*/) {
    return 0;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffDumpAll(const char* /*path*/) {
    return -1;
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetMiddleAm2r(int /*k*/) {
    return 0.0;
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetMiddleAr2m(int /*k*/) {
    return 0.0;
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetMiddleBm2r(int /*k*/) {
    return 0.0;
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetMiddleBr2m(int /*k*/) {
    return 0.0;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffGetNewXByMeters(double /*x*/, double /*y*/) {
    return 0;
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetNewXByRaster(int /*x*/, int /*y*/) {
    return 0.0;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffGetNewYByMeters(double /*x*/, double /*y*/) {
    return 0;
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetNewYByRaster(int /*x*/, int /*y*/) {
    return 0.0;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffGetXByMeters(int /*table*/, double /*x*/, double /*y*/) {
    return 0;
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetXByRaster(int /*table*/, int /*x*/, int /*y*/) {
    return 0.0;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffGetYByMeters(int /*table*/, double /*x*/, double /*y*/) {
    return 0;
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetYByRaster(int /*table*/, int /*x*/, int /*y*/) {
    return 0.0;
}

