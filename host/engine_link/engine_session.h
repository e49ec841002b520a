// Holds the engine from TiffInit to TiffFree, so that every way out of a job
// closes what the engine holds.
#pragma once

#include "quilvane/quilvane.h"

namespace quilvane::host {

class EngineSession {
public:
    EngineSession() { TiffInit(); }
    ~EngineSession() { Release(); }
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // Closes readers and any open output and frees the engine's state; safe
    // to call more than once.
    void Release() {
        if (!held_) return;
        TiffCloseAllRasters();
        TiffFree();
        held_ = false;
    }

private:
    bool held_ = true;
};

}  // namespace quilvane::host
