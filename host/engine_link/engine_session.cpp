/*
 * Holds the engine's one process-wide state between the constructor's TiffInit and Release. Open
 * fits the output table, then adds each source table and keeps its engine index. Only after every
 * table is added are the rasters opened and each source's size read. The create and dump calls
 * turn the engine's 1/0 results into Status messages built by CannotCreate. On failure they remove
 * a file only when the call itself made or changed it.
 */
#include "engine_link/engine_session.h"

#include <cstdio>
#include <optional>

#include "base/file_reason.h"
#include "base/paths.h"
#include "common/file_identity.h"
#include "engine_link/engine_fits.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {
namespace {

// The reason after a colon appears only when WhyCannotCreate finds one; otherwise the message ends
// at the quoted path.
std::string CannotCreate(const std::string& what, const std::string& path) {
    const std::string why = WhyCannotCreate(path);
    return "cannot create " + what + " " + Quoted(path) + (why.empty() ? "" : ": " + why);
}

}  // namespace

EngineSession::EngineSession() { TiffInit(); }

void EngineSession::Release() {
    // held_ lets the destructor call Release after an explicit Release without closing or freeing
    // the engine twice.
    if (!held_) return;
    TiffCloseAllRasters();
    TiffFree();
    held_ = false;
}

Result<int> EngineSession::Open(const std::string& outputTable, std::vector<Source>& sources) {
    if (TiffCreateFile(outputTable.c_str()) != 1)
        return Status::InvalidData("cannot read or fit output table " + Quoted(outputTable));
    for (Source& s : sources) {
        s.index = TiffAddTable(s.EngineTable().c_str());
        if (s.index < 0) return Status::InvalidData("cannot read or fit source table " + Quoted(s.table));
    }
    if (TiffOpenAllRasters() != 1) return Status::IoError("cannot open the source images");
    // Sizes are read only after TiffOpenAllRasters, since they come from the opened images rather
    // than the tables.
    for (Source& s : sources) {
        s.width = TiffGetImageWidth(s.index);
        s.height = TiffGetImageHeight(s.index);
    }
    return TiffGetSamplesCount();
}

Result<Affine> EngineSession::FitOf(const std::string& table) {
    const int index = TiffAddTable(table.c_str());
    if (index < 0) return Status::InvalidData("the engine cannot read or fit " + Quoted(table));
    return SourceRasterToMeters(index);
}

Status EngineSession::CreateTiff(const std::string& path, int width, int height) {
    // Taken before the call, so a failed create removes only a file that the create itself left,
    // never one already at `path`.
    const bool existed = FileExists(path);
    if (TiffCreateNewRaster(path.c_str(), width, height) == 1) return Status::Ok();
    if (!existed && FileExists(path)) std::remove(path.c_str());
    return Status::IoError(CannotCreate("output", path));
}

Status EngineSession::CreateRawRowFile(const std::string& path, const std::string& what) {
    if (TiffCreateTmpRaster(path.c_str()) == 1) return Status::Ok();
    return Status::IoError(CannotCreate(what, path));
}

void EngineSession::CloseTiff() { TiffCloseNewRaster(); }

bool EngineSession::CloseRawRowFile() { return TiffCloseTmpRaster() == 0; }

Status EngineSession::Dump(const std::string& path) {
    // A failed dump removes the file only when its identity differs from before, so a file the
    // engine never touched stays.
    const std::optional<FileIdentity> before = IdentityOfPath(path);
    if (TiffDumpAll(path.c_str()) == 0) return Status::Ok();
    // Half a dump is worse than none.
    if (Changed(before, IdentityOfPath(path)) && FileExists(path)) std::remove(path.c_str());
    return Status::IoError(CannotCreate("the coefficient dump", path));
}

}  // namespace quilvane::host
