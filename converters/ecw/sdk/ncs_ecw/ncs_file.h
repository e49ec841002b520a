// An image file of the compression layer. Only writing is supported.
// One thread at a time per file; while it writes, it calls its callbacks one
// at a time (its coder's own workers never call them).
#pragma once

#include "ncs_ecw/jp2_file_view.h"

class CNCSFile : public CNCSJP2FileView {
public:
    CNCSFile();
    ~CNCSFile() override;

    // Opens `path` for writing when `write` is true (`progressive` is ignored):
    // checks the file info given by SetFileInfo (width, height and bands at
    // least 1, a supported cell type, a workable size), then creates the file.
    // Returns NCS_SUCCESS or a non-zero code, e.g. when the file cannot be
    // created. Opening for reading is not supported.
    NCSError Open(const char* path, bool progressive, bool write);

    // Finishes and closes the file; a file opened but never successfully
    // written is removed. `freeCache` is accepted and ignored. Returns non-zero
    // when the last bytes could not be written. Idempotent.
    NCSError Close(bool freeCache);
};
