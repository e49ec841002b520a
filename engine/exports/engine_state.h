// The engine's one process-wide record; every export works on it.
// Threading: none; hosts call the engine from one thread at a time.
#pragma once

#include <cstdint>

#include "tables/cgeotable.h"
#include "tables/table_list.h"

namespace quilvane {

struct EngineState {
    // Tables is constructed before NewTable and destroyed after it.
    TableList Tables;
    CGeoTable NewTable;
    uint32_t LineWidth = 0;
    uint16_t Samples = 0;
};

// The single instance, constructed when the library is loaded.
EngineState& Engine();

}  // namespace quilvane
