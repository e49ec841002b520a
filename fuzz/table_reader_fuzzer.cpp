// Control-point table reader: the input is a table file. Whatever it holds,
// Load gives a table or a clean failure that leaves the table unchanged, and
// a loaded table fits, evaluates, copies and dumps without a sanitizer report.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "scratch_dir.h"
#include "tables/cgeotable.h"
#include "tables/table_list.h"

namespace {

// A loaded, fitted table whose state a failed load must leave alone.
const char kKnownTable[] =
    "header line\n"
    "Label1 (1000.0,2000.0) (0,0)\n"
    "Label2 (1010.0,2000.0) (10,0)\n"
    "Label3 (1000.0,1990.0) (0,10)\n";

void Exercise(const quilvane::CGeoTable& table, std::FILE* sink) {
    const double meters[] = {0.0,
                             -0.5,
                             1005.0,
                             1e300,
                             -1e300,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};
    const int32_t pixels[] = {0, -1, 5, std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min()};
    for (double x : meters) {
        for (double y : meters) {
            (void)table.EvalAm2r(x, y);
            (void)table.EvalBm2r(x, y);
        }
    }
    for (int32_t x : pixels) {
        for (int32_t y : pixels) {
            (void)table.EvalAr2m(x, y);
            (void)table.EvalBr2m(x, y);
        }
    }
    for (int32_t k = 0; k <= 4; ++k) {
        double values[] = {table.GetAr2m(k), table.GetBr2m(k), table.GetAm2r(k), table.GetBm2r(k)};
        // A stored fit never holds a non-finite coefficient.
        for (double v : values)
            if (!std::isfinite(v)) quilvane::fuzz::Violated("non-finite coefficient after a fit");
    }
    int32_t rx = 0, ry = 0;
    double mx = 0.0, my = 0.0;
    for (int32_t k = 0; k <= table.GetCount() + 1 && k < 64; ++k) (void)table.GetPoint(k, rx, ry, mx, my);
    if (table.GetPoint(table.GetCount() + 1, rx, ry, mx, my)) quilvane::fuzz::Violated("point past Count");
    (void)table.Dump(sink);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quilvane::fuzz::Scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    const std::string known = quilvane::fuzz::Scratch().File("known.txt");
    const std::string path = quilvane::fuzz::Scratch().File("input.txt");
    if (!quilvane::fuzz::WriteFile(known, kKnownTable) || !quilvane::fuzz::WriteFile(path, data, size))
        return 0;

    quilvane::CGeoTable table;
    if (!table.Load(known) || !table.Fit()) quilvane::fuzz::Violated("known table does not load and fit");
    const double before = table.GetAm2r(1);

    if (!table.Load(path)) {
        if (table.GetName() != known || table.GetCount() != 3 || table.GetAm2r(1) != before)
            quilvane::fuzz::Violated("failed load changed the table");
        return 0;
    }
    if (table.GetName() != path) quilvane::fuzz::Violated("loaded table is not named after its path");
    (void)table.Fit();
    Exercise(table, sink);

    // Copies are deep and list positions stay valid while appending.
    quilvane::TableList list;
    list.Append(table);
    list.Append(quilvane::CGeoTable());
    const quilvane::CGeoTable* first = list.At(0);
    if (!first || first->GetCount() != table.GetCount() || list.At(2) || list.At(-1))
        quilvane::fuzz::Violated("table list lookup");
    Exercise(*first, sink);
    list.RemoveAll();
    return 0;
}
