// The raster exports: source readers, line assembly, output files, teardown.
// Each one validates its arguments against the engine state, forwards to the
// owning class, and keeps every exception on this side of the boundary.
#include <algorithm>
#include <string>

#include "common/table_image.h"
#include "exports/engine_state.h"
#include "exports/export_guard.h"
#include "output/line_assembly.h"
#include "quilvane/quilvane.h"

namespace quilvane {
namespace {

CRasterReader* ReaderAt(EngineState& s, int table) { return s.Readers ? s.Readers->At(table) : nullptr; }

// The part of the line that is safe to fill: never more pixels than its
// capacity holds at the current samples count (which a later
// TiffOpenAllRasters may have changed).
LineView WritableLine(EngineState& s) {
    LineView v;
    if (!s.Line.Exists() || s.Samples == 0) return v;
    v.data = s.Line.Data();
    v.samples = s.Samples;
    v.width = uint32_t(std::min<uint64_t>(s.LineWidth, s.Line.Capacity() / s.Samples));
    return v;
}

void CloseReaders(EngineState& s) {
    s.Spans.Clear();
    if (!s.Readers) return;
    s.Readers->CloseAll();
    s.Readers.reset();
}

}  // namespace
}  // namespace quilvane

using quilvane::Engine;
using quilvane::EngineState;
using quilvane::Guarded;

extern "C" QUILVANE_API int QUILVANE_CALL TiffInit(void) {
    // Whatever an earlier composite still holds is released, not leaked.
    Guarded([] {
        EngineState& s = Engine();
        quilvane::CloseReaders(s);
        s.RawFile.Close();
        s.NewTiff.Close();
        s.Line.Release();
        s.Samples = 0;
    });
    return 1;
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffOpenAllRasters(void) {
    return Guarded(0, [] {
        EngineState& s = Engine();
        const int32_t n = s.Tables.Size();
        if (n <= 0) return 0;
        quilvane::CloseReaders(s);
        s.Readers = std::make_unique<quilvane::ReaderArray>(size_t(n));
        const quilvane::TableList& tables = s.Tables;
        s.Samples = s.Readers->OpenAll([&tables](int32_t i) {
            const quilvane::CGeoTable* table = tables.At(i);
            return table ? quilvane::ImagePathForTable(table->GetName()) : std::string();
        });
        return 1;
    });
}

extern "C" QUILVANE_API unsigned int QUILVANE_CALL TiffGetImageWidth(int table) {
    return Guarded(0u, [&] {
        quilvane::CRasterReader* r = quilvane::ReaderAt(Engine(), table);
        return r ? r->GetWidth() : 0u;
    });
}

extern "C" QUILVANE_API unsigned int QUILVANE_CALL TiffGetImageHeight(int table) {
    return Guarded(0u, [&] {
        quilvane::CRasterReader* r = quilvane::ReaderAt(Engine(), table);
        return r ? r->GetHeight() : 0u;
    });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffGetSamplesCount(void) { return int(Engine().Samples); }

extern "C" QUILVANE_API int QUILVANE_CALL TiffMakeNewLine(unsigned int width) {
    Guarded([&] {
        EngineState& s = Engine();
        // A width the line cannot take leaves line and width as they were.
        if (s.Line.Make(uint64_t(width) * s.Samples)) s.LineWidth = width;
    });
    return -1;
}

extern "C" QUILVANE_API void QUILVANE_CALL TiffTransfomRow(int table, int row) {
    Guarded([&] {
        EngineState& s = Engine();
        quilvane::CRasterReader* reader = quilvane::ReaderAt(s, table);
        const quilvane::CGeoTable* source = s.Tables.At(table);
        if (!reader || !source) return;
        // A source that cannot reach the row costs no more than this.
        if (!s.Spans.MayMeet(table, row, s.NewTable, *source, reader->GetWidth(), reader->GetHeight()))
            return;
        quilvane::TransformRow(s.NewTable, *source, *reader, row, quilvane::WritableLine(s));
    });
}

extern "C" QUILVANE_API void QUILVANE_CALL TiffInsertRowData(int outStart, int outEnd, int table, int srcRow,
                                                             int srcStart, int srcEnd) {
    Guarded([&] {
        EngineState& s = Engine();
        quilvane::CRasterReader* reader = quilvane::ReaderAt(s, table);
        if (!reader) return;
        quilvane::InsertRowData(*reader, quilvane::WritableLine(s), outStart, outEnd, srcRow, srcStart,
                                srcEnd);
    });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffCreateTmpRaster(const char* path) {
    return Guarded(0, [&] {
        if (!path) return 0;
        return Engine().RawFile.Create(path).ok() ? 1 : 0;
    });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffDumpCurLine(int width) {
    return Guarded(0, [&] {
        EngineState& s = Engine();
        if (!s.RawFile.IsOpen() || !s.Line.Exists() || width < 0) return 0;
        const uint64_t bytes = uint64_t(width) * s.Samples;
        if (bytes > s.Line.Capacity()) return 0;
        return s.RawFile.Append(s.Line.Data(), size_t(bytes)).ok() ? 1 : 0;
    });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffCloseTmpRaster(void) {
    return Guarded(-1, [] { return Engine().RawFile.Close(); });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffCreateNewRaster(const char* path, int width, int height) {
    return Guarded(0, [&] {
        EngineState& s = Engine();
        if (!path || s.NewTiff.IsOpen()) return 0;
        // A TIFF of no pixels, or of a negative size read as a huge one,
        // cannot be written safely.
        if (width <= 0 || height <= 0) return 0;
        return s.NewTiff.Create(path, uint32_t(width), uint32_t(height), s.Samples).ok() ? 1 : 0;
    });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffDumpCurLineToTiff(int row) {
    return Guarded(0, [&] {
        EngineState& s = Engine();
        if (!s.NewTiff.IsOpen() || !s.Line.Exists() || row < 0) return 0;
        if (s.NewTiff.RowBytes() > s.Line.Capacity()) return 0;
        return s.NewTiff.WriteRow(s.Line.Data(), uint32_t(row)).ok() ? 1 : 0;
    });
}

extern "C" QUILVANE_API void QUILVANE_CALL TiffCloseNewRaster(void) {
    Guarded([] { Engine().NewTiff.Close(); });
}

extern "C" QUILVANE_API void QUILVANE_CALL TiffCloseAllRasters(void) {
    Guarded([] {
        EngineState& s = Engine();
        quilvane::CloseReaders(s);
        s.RawFile.Close();
        s.NewTiff.Close();
    });
}

extern "C" QUILVANE_API void QUILVANE_CALL TiffFree(void) {
    Guarded([] {
        EngineState& s = Engine();
        if (s.Readers) s.Readers->CloseAll();
        s.Spans.Clear();
        s.Tables.RemoveAll();
        s.Readers.reset();
        s.NewTable.Clear();
        s.Line.Release();
        s.RawFile.Close();
        s.NewTiff.Close();
    });
}
