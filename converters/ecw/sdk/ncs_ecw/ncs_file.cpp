/*
 * Reading is refused with NCS_NOT_SUPPORTED. Writing goes through the file view's OpenForWrite and
 * CloseOutput.
 */
#include "ncs_ecw/ncs_file.h"

CNCSFile::CNCSFile() = default;

CNCSFile::~CNCSFile() = default;

NCSError CNCSFile::Open(const char* path, bool /*progressive*/, bool write) {
    if (!write) return NCS_NOT_SUPPORTED;
    return OpenForWrite(path);
}

NCSError CNCSFile::Close(bool /*freeCache*/) { return CloseOutput(); }
