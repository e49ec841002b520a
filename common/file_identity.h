// What tells a file from any other that later takes its path, or from itself
// once written: the engine checks that a source it opens again is the file it
// checked, the host that an output is not one of its inputs and whether a
// program wrote a file. Plain functions: safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quilvane {

struct FileIdentity {
    // The device (on Windows the volume) and the file's number there; on a
    // Windows volume that does not keep file numbers while no one holds the
    // file (FAT, some network drives) the number is 0 and size and write
    // time must do.
    uint64_t device = 0, inode = 0;
    uint64_t size = 0;
    // The last write, which every write and truncation moves.
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    // The last change of the file or its status, which a write, a truncation
    // or a rename moves even when a tool sets the write time back (on
    // Windows, the write time). Not part of the identity: a sheet whose
    // status alone changed is still the sheet that was checked.
    int64_t changedSeconds = 0, changedNanoseconds = 0;

    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modifiedSeconds == o.modifiedSeconds && modifiedNanoseconds == o.modifiedNanoseconds;
    }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
    // Whether both name one file, whatever happened to its content. Without
    // a file number (inode 0) only an identity equal in every part counts.
    bool SameFileAs(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && (inode != 0 || *this == o);
    }
};

// Whether something made, removed, wrote, truncated or replaced the file
// between two looks at its path (a change of its mode or owner counts too).
bool Changed(const std::optional<FileIdentity>& before, const std::optional<FileIdentity>& after);

// The identity of the file open at `fd`; none when the system cannot say.
std::optional<FileIdentity> IdentityOfDescriptor(int fd);

// The identity of the file at `path` (links followed); none when nothing is
// there or the system cannot say.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

}  // namespace quilvane
