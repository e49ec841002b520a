// The exports that read, fit, query and dump control-point tables. Each one
// checks its arguments, forwards to the tables and turns any failure into its
// documented result.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "common/c_file.h"
#include "exports/engine_state.h"
#include "exports/export_guard.h"
#include "quilvane/quilvane.h"

using quilvane::CGeoTable;
using quilvane::Engine;
using quilvane::Guarded;

namespace {

// The source table at index, or nullptr outside the list.
const CGeoTable* SourceTable(int table) { return Engine().Tables.At(table); }

// Mean of one coefficient over every source table. With none the division is
// 0.0 / 0, and the NaN that the processor makes of it (sign and all) is the
// answer hosts have always had.
template <typename Getter>
double MeanCoefficient(int k, Getter get) {
    const quilvane::TableList& tables = Engine().Tables;
    const int32_t count = tables.Size();
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) sum = sum + get(*tables.At(i), k);
    return sum / static_cast<double>(count);
}

}  // namespace

extern "C" QUILVANE_API int QUILVANE_CALL TiffAddTable(const char* path) {
    return Guarded(-1, [&]() -> int {
        if (!path) return -1;
        CGeoTable table;
        if (!table.Load(path) || !table.Fit()) return -1;
        quilvane::TableList& tables = Engine().Tables;
        if (tables.Size() == std::numeric_limits<int32_t>::max()) return -1;
        tables.Append(std::move(table));
        return tables.Size() - 1;
    });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffCheckRectify(int table) {
    return Guarded(0, [&]() -> int {
        const CGeoTable* t = SourceTable(table);
        if (!t) return 0;
        int32_t rx1 = 0, ry1 = 0, rx2 = 0, ry2 = 0;
        double mx1 = 0.0, my1 = 0.0, mx2 = 0.0, my2 = 0.0;
        if (!t->GetPoint(1, rx1, ry1, mx1, my1) || !t->GetPoint(2, rx2, ry2, mx2, my2)) return 0;
        const double dx = mx2 - mx1;
        const double dy = my2 - my1;
        // A step along the axis in which the two points lie further apart must
        // keep the first point's raster row (along X) or column (along Y).
        if (std::abs(dy) < std::abs(dx)) return t->EvalBm2r(mx1 + dx, my1) == ry1 ? 1 : 0;
        return t->EvalAm2r(mx1, my1 + dy) == rx1 ? 1 : 0;
    });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffCreateFile(const char* path) {
    return Guarded(0, [&]() -> int {
        if (!path) return 0;
        // Loaded and fitted aside, so a failure leaves NewTable exactly as it was
        // (a reload keeps the previous coefficients until a fit replaces them).
        CGeoTable table(Engine().NewTable);
        if (!table.Load(path) || !table.Fit()) return 0;
        Engine().NewTable = std::move(table);
        Engine().Spans.Clear();
        return 1;
    });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffDumpAll(const char* path) {
    return Guarded(-1, [&]() -> int {
        if (!path) return -1;
        std::string text;
        const quilvane::TableList& tables = Engine().Tables;
        for (int32_t i = 0; i < tables.Size(); ++i) tables.At(i)->AppendDump(text);
        Engine().NewTable.AppendDump(text);
        // Binary, so the CR CR LF line ends are the same bytes everywhere.
        quilvane::CFile file(path, "wb");
        if (!file.IsOpen()) return -1;
        const bool written = std::fwrite(text.data(), 1, text.size(), file.Get()) == text.size();
        const bool flushed = std::fflush(file.Get()) == 0 && !std::ferror(file.Get());
        const bool closed = file.Close() == 0;
        return written && flushed && closed ? 0 : -1;
    });
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetMiddleAm2r(int k) {
    return Guarded(
        0.0, [&] { return MeanCoefficient(k, [](const CGeoTable& t, int i) { return t.GetAm2r(i); }); });
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetMiddleAr2m(int k) {
    return Guarded(
        0.0, [&] { return MeanCoefficient(k, [](const CGeoTable& t, int i) { return t.GetAr2m(i); }); });
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetMiddleBm2r(int k) {
    return Guarded(
        0.0, [&] { return MeanCoefficient(k, [](const CGeoTable& t, int i) { return t.GetBm2r(i); }); });
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetMiddleBr2m(int k) {
    return Guarded(
        0.0, [&] { return MeanCoefficient(k, [](const CGeoTable& t, int i) { return t.GetBr2m(i); }); });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffGetNewXByMeters(double x, double y) {
    return Guarded(0, [&] { return Engine().NewTable.EvalAm2r(x, y); });
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetNewXByRaster(int x, int y) {
    return Guarded(0.0, [&] { return Engine().NewTable.EvalAr2m(x, y); });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffGetNewYByMeters(double x, double y) {
    return Guarded(0, [&] { return Engine().NewTable.EvalBm2r(x, y); });
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetNewYByRaster(int x, int y) {
    return Guarded(0.0, [&] { return Engine().NewTable.EvalBr2m(x, y); });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffGetXByMeters(int table, double x, double y) {
    return Guarded(0, [&] {
        const CGeoTable* t = SourceTable(table);
        return t ? t->EvalAm2r(x, y) : 0;
    });
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetXByRaster(int table, int x, int y) {
    return Guarded(0.0, [&] {
        const CGeoTable* t = SourceTable(table);
        return t ? t->EvalAr2m(x, y) : 0.0;
    });
}

extern "C" QUILVANE_API int QUILVANE_CALL TiffGetYByMeters(int table, double x, double y) {
    return Guarded(0, [&] {
        const CGeoTable* t = SourceTable(table);
        return t ? t->EvalBm2r(x, y) : 0;
    });
}

extern "C" QUILVANE_API double QUILVANE_CALL TiffGetYByRaster(int table, int x, int y) {
    return Guarded(0.0, [&] {
        const CGeoTable* t = SourceTable(table);
        return t ? t->EvalBr2m(x, y) : 0.0;
    });
}
