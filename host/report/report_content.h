// What the report page of a job shows, gathered by JobReport as the job runs.
// A plain record: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/warnings.h"
#include "engine_link/output_description.h"
#include "engine_link/source.h"
#include "report/quick_look.h"
#include "report/sheet_map.h"

namespace quilvane::host {

// What the page says of a sheet besides its record, one bit each.
enum SheetFlag : uint8_t {
    kSheetCrs = 1,       // its image carries a CRS
    kSheetNodata = 2,    // its image declares a nodata value (transparent unless --srcnodata says otherwise)
    kSheetPalette = 4,   // a palette image: its indices are composed as grey
    kSheetCut = 8,       // its footprint reaches past the output
    kSheetIdle = 16,     // it gives the output nothing
    kSheetLost = 32,     // it could not be read again while composing
    kSheetWritten = 64,  // its table was written from its georeferencing, not given
};

struct StageTime {
    std::string name;
    double seconds = 0;
};

struct ReportContent {
    std::string page;     // where the page goes
    std::string mosaic;   // -o; empty when nothing is composed
    std::string form;     // how the mosaic is written, in words
    std::string failure;  // why the job failed; empty when it did not
    std::vector<StageTime> stages;
    std::string composingStage;  // the name of the stage whose time the throughput takes
    int processes = 1;           // that composed the rows
    long long peakKiB = 0;       // this process's peak resident memory
    long long peakChildKiB = 0;  // the largest of its band processes and converters
    std::string crs;             // the sheets' CRS, described; empty when none carries one
    std::string unit = "m";      // of the map coordinates
    bool outputKnown = false;    // the output's size and placement are known
    OutputDescription output;
    const std::vector<Source>* sources = nullptr;  // borrowed from the job; null before the tables are ready
    std::vector<uint8_t> flags;                    // SheetFlag bits per sheet
    std::optional<SheetMap> map;                   // with outputKnown
    std::unique_ptr<QuickLook> quickLook;          // made when the rows are composed
    std::string quickLookNote;                     // why there is none, when one was meant to be
    KeptWarnings warnings;
    std::vector<long> warningSheets;  // per kept warning: the sheet it names first, -1 for none
};

}  // namespace quilvane::host
