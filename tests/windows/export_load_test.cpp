// Loads quilvane.dll the way a 32-bit Windows host does (LoadLibrary and
// GetProcAddress by plain name and by ordinal) and calls a few exports.
// Built by the Windows cross build and run under wine (scripts/windows-cross.sh):
//   export_load_test.exe quilvane.dll
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "quilvane/quilvane.h"

namespace {

int passes = 0, failures = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    ++(ok ? passes : failures);
}

// The exports with their ordinals and __stdcall argument bytes, from the
// list written out of quilvane.h.
struct Export {
    const char* name;
    int ordinal;
    int bytes;
};
const Export kExports[] = {
#define X(name, ordinal, bytes) {#name, ordinal, bytes},
#include "quilvane_exports.h"
#undef X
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

bool WriteFileBytes(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::string ReadFileBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

constexpr int kSide = 4;  // the source image is kSide x kSide, one sample

// An uncompressed 8-bit grey TIFF in one strip, pixel (c, r) = 16 * r + c + 1.
std::string SourceTiff() {
    std::string t("II*\0\x18\0\0\0", 8);  // image directory after the pixels
    for (int i = 0; i < kSide * kSide; ++i) t += char(16 * (i / kSide) + i % kSide + 1);
    auto u16 = [&](unsigned v) {
        t += char(v & 255);
        t += char(v >> 8);
    };
    auto u32 = [&](unsigned v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    auto entry = [&](unsigned tag, unsigned type, unsigned value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    u16(10);
    entry(256, 3, kSide);          // width
    entry(257, 3, kSide);          // length
    entry(258, 3, 8);              // bits per sample
    entry(259, 3, 1);              // no compression
    entry(262, 3, 1);              // black is zero
    entry(273, 4, 8);              // strip offset
    entry(277, 3, 1);              // samples per pixel
    entry(278, 3, kSide);          // rows per strip
    entry(279, 4, kSide * kSide);  // strip bytes
    entry(284, 3, 1);              // contiguous samples
    u32(0);
    return t;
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

    Check(sizeof kExports / sizeof kExports[0] == 32, "the list holds 32 exports");
    for (const Export& e : kExports) {
        FARPROC byName = GetProcAddress(dll, e.name);
        FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(e.ordinal));
        Check(byName && byName == byOrdinal,
              std::string(e.name) + " by name and at ordinal " + std::to_string(e.ordinal));
        const std::string bytes = "@" + std::to_string(e.bytes);
        for (const std::string& decorated :
             {"_" + std::string(e.name) + bytes, std::string(e.name) + bytes, "_" + std::string(e.name)})
            if (GetProcAddress(dll, decorated.c_str())) Check(false, "no export named " + decorated);
    }
    Check(!GetProcAddress(dll, MAKEINTRESOURCEA(33)), "nothing at ordinal 33");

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
            std::fputs(
                "Control points of the output raster\r\n"
                "Label1 (1000.0, 2000.0) (0,0)\r\n"
                "Label2 (1010.0, 2000.0) (10,0)\r\n"
                "Label3 (1000.0, 1990.0) (0,10)\r\n",
                f);
            std::fclose(f);
        }
        Check(createFile(table) == 1, "TiffCreateFile reads a three-point table");
        Check(newX(1005.0, 1995.0) == 5, "TiffGetNewXByMeters(1005, 1995) is column 5");
        Check(newY(1005.0, 1995.0) == 5, "TiffGetNewYByMeters(1005, 1995) is row 5");
        Check(std::fabs(newXByRaster(5, 5) - 1005.0) < 1e-9, "TiffGetNewXByRaster(5, 5) is 1005 m");
        DeleteFileA(table);
    }
    Check(createFile("no such table.txt") == 0, "TiffCreateFile refuses a missing table");

    // One source image through libtiff's Windows file layer: rows copied into
    // the line, to the raw row file and to an output TIFF.
    auto addTable = Bind<int(QUILVANE_CALL*)(const char*)>(dll, "TiffAddTable");
    auto openAll = Bind<int(QUILVANE_CALL*)()>(dll, "TiffOpenAllRasters");
    auto width = Bind<unsigned(QUILVANE_CALL*)(int)>(dll, "TiffGetImageWidth");
    auto samples = Bind<int(QUILVANE_CALL*)()>(dll, "TiffGetSamplesCount");
    auto createRaw = Bind<int(QUILVANE_CALL*)(const char*)>(dll, "TiffCreateTmpRaster");
    auto createTiff = Bind<int(QUILVANE_CALL*)(const char*, int, int)>(dll, "TiffCreateNewRaster");
    auto newLine = Bind<int(QUILVANE_CALL*)(unsigned)>(dll, "TiffMakeNewLine");
    auto insert = Bind<void(QUILVANE_CALL*)(int, int, int, int, int, int)>(dll, "TiffInsertRowData");
    auto dumpRaw = Bind<int(QUILVANE_CALL*)(int)>(dll, "TiffDumpCurLine");
    auto dumpTiff = Bind<int(QUILVANE_CALL*)(int)>(dll, "TiffDumpCurLineToTiff");
    auto closeRaw = Bind<int(QUILVANE_CALL*)()>(dll, "TiffCloseTmpRaster");
    auto closeTiff = Bind<void(QUILVANE_CALL*)()>(dll, "TiffCloseNewRaster");
    auto closeAll = Bind<void(QUILVANE_CALL*)()>(dll, "TiffCloseAllRasters");
    if (!addTable || !openAll || !width || !samples || !createRaw || !createTiff || !newLine || !insert ||
        !dumpRaw || !dumpTiff || !closeRaw || !closeTiff || !closeAll)
        return 1;
    const std::string base = std::string(dir) + "qlv" + std::to_string(GetCurrentProcessId());
    const std::string source = SourceTiff();
    const std::string sourceTable =
        "Label1 (1000.0, 2000.0) (0,0)\r\nLabel2 (1004.0, 2000.0) (4,0)\r\nLabel3 (1000.0, 1996.0) (0,4)\r\n";
    const bool written = WriteFileBytes(base + ".tif", source.data(), source.size()) &&
                         WriteFileBytes(base + ".txt", sourceTable.data(), sourceTable.size());
    Check(written, "source image and table written");
    Check(addTable((base + ".txt").c_str()) == 0, "TiffAddTable gives the first source index 0");
    Check(openAll() == 1 && width(0) == unsigned(kSide) && samples() == 1,
          "TiffOpenAllRasters opens the 4 x 4 grey source");
    Check(createRaw((base + "-out.kqr").c_str()) == 1, "TiffCreateTmpRaster");
    Check(createTiff((base + "-out.tif").c_str(), kSide, kSide) == 1, "TiffCreateNewRaster");
    std::string expected;
    bool rowsOk = true;
    for (int r = 0; r < kSide; ++r) {
        newLine(kSide);
        // Odd rows reversed: the source run may step backwards.
        if (r % 2)
            insert(0, kSide - 1, 0, r, kSide - 1, 0);
        else
            insert(0, kSide - 1, 0, r, 0, kSide - 1);
        for (int c = 0; c < kSide; ++c) expected += char(16 * r + (r % 2 ? kSide - 1 - c : c) + 1);
        rowsOk = dumpRaw(kSide) == 1 && dumpTiff(r) == 1 && rowsOk;
    }
    Check(rowsOk, "every row written to both outputs");
    Check(closeRaw() == 0, "TiffCloseTmpRaster");
    closeTiff();
    closeAll();
    Check(ReadFileBytes(base + "-out.kqr") == expected,
          "raw row file holds the source rows, odd ones reversed");
    const std::string tiff = ReadFileBytes(base + "-out.tif");
    Check(tiff.compare(0, 4, std::string("II*\0", 4)) == 0 && tiff.find(expected) != std::string::npos,
          "output TIFF holds the same rows");
    for (const char* suffix : {".tif", ".txt", "-out.kqr", "-out.tif"}) DeleteFileA((base + suffix).c_str());
    Check(ArgumentBytesLeft(GetProcAddress(dll, "TiffGetNewXByMeters")) == 0,
          "TiffGetNewXByMeters removes its own 16 argument bytes (__stdcall)");

    release();
    FreeLibrary(dll);
    std::printf("%d passed, %d failed\n", passes, failures);
    return failures ? 1 : 0;
}
