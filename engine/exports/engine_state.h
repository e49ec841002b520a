// The engine's one process-wide record; every export works on it.
// Threading: none; hosts call the engine from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "output/output_line.h"
#include "output/output_tiff.h"
#include "output/raw_row_file.h"
#include "output/row_spans.h"
#include "raster/reader_array.h"
#include "tables/cgeotable.h"
#include "tables/table_list.h"

namespace quilvane {

struct EngineState {
    // Tables is constructed before NewTable and destroyed after it.
    TableList Tables;
    CGeoTable NewTable;
    uint32_t LineWidth = 0;
    uint16_t Samples = 0;
    // Owners of what a composite holds; each releases itself on destruction.
    std::unique_ptr<ReaderArray> Readers;  // none until TiffOpenAllRasters
    // The rows each source can reach under NewTable; cleared whenever
    // NewTable or the readers change.
    RowSpans Spans;
    RawRowFile RawFile;
    OutputTiff NewTiff;
    OutputLine Line;
};

// The single instance, constructed when the library is loaded.
EngineState& Engine();

}  // namespace quilvane
