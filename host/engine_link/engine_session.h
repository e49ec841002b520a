// The engine, held for one job (or one band, or one look at the tables' fits)
// from TiffInit to TiffFree, so that every way out closes what it holds. The
// engine's state is one record per process: one session at a time, used from
// the thread that made it.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "engine_link/source.h"
#include "geometry/affine.h"

namespace quilvane::host {

class EngineSession {
public:
    EngineSession();
    ~EngineSession() { Release(); }
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // Closes readers and any open output and frees the engine's state; safe
    // to call more than once.
    void Release();

    // Reads and fits the output table, then each source's EngineTable() in
    // order (its engine index set), then opens the source images and sets
    // each source's width and height (0 for an image the engine refused):
    // the samples per pixel the engine took from the first image. Fails
    // naming the table the engine could not read or fit; the session then
    // holds what it read so far.
    Result<int> Open(const std::string& outputTable, std::vector<Source>& sources);

    // The raster-to-metres fit of `table`, added to this session for it (a
    // session for looking at fits only). Fails when the engine cannot read or
    // fit it; the message is for the caller to give.
    Result<Affine> FitOf(const std::string& table);

    // The engine's TIFF at `path`. A failure says why, naming `path`, and
    // leaves no file that was not there before.
    Status CreateTiff(const std::string& path, int width, int height);
    // A raw row file at `path`; `what` names it in the failure ("raw row
    // file").
    Status CreateRawRowFile(const std::string& path, const std::string& what);
    // Closes the engine's TIFF (which reports nothing; read it back to know).
    void CloseTiff();
    // Closes the raw row file; false when its last rows could not be written.
    bool CloseRawRowFile();

    // Writes every table's coefficients to `path`. A failure removes what
    // the engine wrote of it there.
    Status Dump(const std::string& path);

private:
    bool held_ = true;
};

}  // namespace quilvane::host
