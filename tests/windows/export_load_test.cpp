// Loads quilvane.dll the way a 32-bit Windows host does (LoadLibrary and
// GetProcAddress by plain name and by ordinal) and calls a few exports.
// Built and run under wine by scripts/windows-cross.sh:
//   export_load_test.exe quilvane.dll
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "quilvane/quilvane.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// The exports in ordinal order, as the module-definition file numbers them.
const char* const kExports[] = {
    "TiffAddTable", "TiffCheckRectify", "TiffCloseAllRasters", "TiffCloseNewRaster",
    "TiffCloseTmpRaster", "TiffCreateFile", "TiffCreateNewRaster", "TiffCreateTmpRaster",
    "TiffDumpAll", "TiffDumpCurLine", "TiffDumpCurLineToTiff", "TiffFree",
    "TiffGetImageHeight", "TiffGetImageWidth", "TiffGetMiddleAm2r", "TiffGetMiddleAr2m",
    "TiffGetMiddleBm2r", "TiffGetMiddleBr2m", "TiffGetNewXByMeters", "TiffGetNewXByRaster",
    "TiffGetNewYByMeters", "TiffGetNewYByRaster", "TiffGetSamplesCount", "TiffGetXByMeters",
    "TiffGetXByRaster", "TiffGetYByMeters", "TiffGetYByRaster", "TiffInit",
    "TiffInsertRowData", "TiffMakeNewLine", "TiffOpenAllRasters", "TiffTransfomRow",
};

// Calls fn(0.0, 0.0) (16 bytes of arguments) and answers how many argument
// bytes are still on the stack afterwards: 0 when the callee removed them,
// which is what __stdcall means (a cdecl callee leaves 16).
unsigned ArgumentBytesLeft(FARPROC fn) {
    unsigned left;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl $0\n\tpushl $0\n\tpushl $0\n\tpushl $0\n\t"
        "call *%1\n\t"
        "movl %%esi, %0\n\t"
        "subl %%esp, %0\n\t"
        "movl %%esi, %%esp\n\t"
        : "=&r"(left)
        : "r"(fn)
        : "eax", "ecx", "edx", "esi", "memory", "cc");
    return left;
}

template <typename F>
F Bind(HMODULE dll, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "quilvane.dll";
    HMODULE dll = LoadLibraryA(path);
    Check(dll != nullptr, std::string("LoadLibrary ") + path);
    if (!dll) return 1;

    for (int i = 0; i < 32; ++i) {
        FARPROC byName = GetProcAddress(dll, kExports[i]);
        FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
        Check(byName && byName == byOrdinal,
              std::string(kExports[i]) + " by name and at ordinal " + std::to_string(i + 1));
    }
    Check(!GetProcAddress(dll, MAKEINTRESOURCEA(33)), "nothing at ordinal 33");
    for (const char* decorated : {"_TiffInit@0", "TiffInit@0", "_TiffInit", "_TiffGetNewXByMeters@16"})
        Check(!GetProcAddress(dll, decorated), std::string("no export named ") + decorated);

    auto init = Bind<int(QUILVANE_CALL*)()>(dll, "TiffInit");
    auto createFile = Bind<int(QUILVANE_CALL*)(const char*)>(dll, "TiffCreateFile");
    auto newX = Bind<int(QUILVANE_CALL*)(double, double)>(dll, "TiffGetNewXByMeters");
    auto newY = Bind<int(QUILVANE_CALL*)(double, double)>(dll, "TiffGetNewYByMeters");
    auto newXByRaster = Bind<double(QUILVANE_CALL*)(int, int)>(dll, "TiffGetNewXByRaster");
    auto release = Bind<void(QUILVANE_CALL*)()>(dll, "TiffFree");
    if (!init || !createFile || !newX || !newY || !newXByRaster || !release) return 1;

    Check(init() == 1, "TiffInit returns 1");

    // A 10 m grid: column 0 at X 1000, row 0 at Y 2000, rows going south.
    char dir[MAX_PATH], table[MAX_PATH];
    const bool made = GetTempPathA(MAX_PATH, dir) && GetTempFileNameA(dir, "qlv", 0, table);
    Check(made, "temporary table file");
    if (made) {
        std::FILE* f = std::fopen(table, "wb");
        if (f) {
            std::fputs("Control points of the output raster\r\n"
                       "Label1 (1000.0, 2000.0) (0,0)\r\n"
                       "Label2 (1010.0, 2000.0) (10,0)\r\n"
                       "Label3 (1000.0, 1990.0) (0,10)\r\n", f);
            std::fclose(f);
        }
        Check(createFile(table) == 1, "TiffCreateFile reads a three-point table");
        Check(newX(1005.0, 1995.0) == 5, "TiffGetNewXByMeters(1005, 1995) is column 5");
        Check(newY(1005.0, 1995.0) == 5, "TiffGetNewYByMeters(1005, 1995) is row 5");
        Check(std::fabs(newXByRaster(5, 5) - 1005.0) < 1e-9, "TiffGetNewXByRaster(5, 5) is 1005 m");
        DeleteFileA(table);
    }
    Check(createFile("no such table.txt") == 0, "TiffCreateFile refuses a missing table");
    Check(ArgumentBytesLeft(GetProcAddress(dll, "TiffGetNewXByMeters")) == 0,
          "TiffGetNewXByMeters removes its own 16 argument bytes (__stdcall)");

    release();
    FreeLibrary(dll);
    std::printf("%s\n", failures ? "FAILED" : "all passed");
    return failures ? 1 : 0;
}
