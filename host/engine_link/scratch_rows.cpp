/*
 * Makes a fresh mkdtemp folder, has the engine create its raw row file there, and opens a read
 * descriptor on that file. The file and folder are then unlinked, so the engine's handle and this
 * descriptor are the only things keeping the file alive.
 */
#include "engine_link/scratch_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/paths.h"

namespace quilvane::host {

UniqueFd OpenScratchRows(EngineSession& engine, std::string* why) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated as unset.
    std::string folder = JoinPath(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "quilvane-band-XXXXXX");
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
    // passed.
    if (mkdtemp(folder.data()) == nullptr) {
        *why = "cannot make a temporary folder in " + Quoted(DirName(folder)) + ": " + std::strerror(errno);
        return UniqueFd();
    }
    const std::string file = JoinPath(folder, "rows.kqr");
    UniqueFd rows;
    const Status created = engine.CreateRawRowFile(file, "the temporary raw row file");
    if (!created.ok()) {
        *why = created.message();
    } else {
        rows.Reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!rows) *why = "cannot read back " + Quoted(file) + ": " + std::strerror(errno);
    }
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
    // This also runs when the engine failed to create the file, so every failure leaves the
    // engine's file closed.
    if (!rows) engine.CloseRawRowFile();
    return rows;
}

}  // namespace quilvane::host
