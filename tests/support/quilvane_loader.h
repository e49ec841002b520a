// Binds the built engine library by name at run time, the way a host does.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "quilvane/quilvane.h"

namespace quilvane_test {

class QuilvaneLibrary {
public:
#define QUILVANE_EXPORT_POINTER(name) decltype(&::name) name = nullptr;
#define QUILVANE_EXPORTS(X)                                                                                  \
    X(TiffAddTable)                                                                                          \
    X(TiffCheckRectify) X(TiffCloseAllRasters) X(TiffCloseNewRaster) X(TiffCloseTmpRaster) X(TiffCreateFile) \
        X(TiffCreateNewRaster) X(TiffCreateTmpRaster) X(TiffDumpAll) X(TiffDumpCurLine)                      \
            X(TiffDumpCurLineToTiff) X(TiffFree) X(TiffGetImageHeight) X(TiffGetImageWidth)                  \
                X(TiffGetMiddleAm2r) X(TiffGetMiddleAr2m) X(TiffGetMiddleBm2r) X(TiffGetMiddleBr2m)          \
                    X(TiffGetNewXByMeters) X(TiffGetNewXByRaster) X(TiffGetNewYByMeters)                     \
                        X(TiffGetNewYByRaster) X(TiffGetSamplesCount) X(TiffGetXByMeters)                    \
                            X(TiffGetXByRaster) X(TiffGetYByMeters) X(TiffGetYByRaster) X(TiffInit)          \
                                X(TiffInsertRowData) X(TiffMakeNewLine) X(TiffOpenAllRasters)                \
                                    X(TiffTransfomRow)
    QUILVANE_EXPORTS(QUILVANE_EXPORT_POINTER)
#undef QUILVANE_EXPORT_POINTER

    // RTLD_LOCAL + a fresh handle: each load of a not-yet-loaded library starts
    // from the state right after load.
    explicit QuilvaneLibrary(const char* path = QUILVANE_LIBRARY_PATH)
        : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
#define QUILVANE_BIND(name) Bind(name, #name);
        QUILVANE_EXPORTS(QUILVANE_BIND)
#undef QUILVANE_BIND
    }
    ~QuilvaneLibrary() {
        if (handle_) dlclose(handle_);
    }
    QuilvaneLibrary(const QuilvaneLibrary&) = delete;
    QuilvaneLibrary& operator=(const QuilvaneLibrary&) = delete;

private:
    template <typename F>
    void Bind(F& slot, const char* name) {
        slot = reinterpret_cast<F>(dlsym(handle_, name));
        if (!slot) throw std::runtime_error(std::string("missing export ") + name);
    }
    void* handle_;
};

}  // namespace quilvane_test
