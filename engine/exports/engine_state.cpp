/*
 * Holds the one engine state record and returns references to it.
 */
#include "exports/engine_state.h"

namespace quilvane {

namespace {
EngineState g_state;
}

EngineState& Engine() { return g_state; }

}  // namespace quilvane
