#include "common/file_identity.h"

#include <sys/stat.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include "common/read_only_descriptor.h"
#endif

namespace quilvane {
namespace {

#if !defined(_WIN32)
FileIdentity FromStat(const struct stat& st) {
    FileIdentity identity;
    identity.device = uint64_t(st.st_dev);
    identity.inode = uint64_t(st.st_ino);
    identity.size = uint64_t(st.st_size);
    identity.modifiedSeconds = int64_t(st.st_mtim.tv_sec);
    identity.modifiedNanoseconds = int64_t(st.st_mtim.tv_nsec);
    identity.changedSeconds = int64_t(st.st_ctim.tv_sec);
    identity.changedNanoseconds = int64_t(st.st_ctim.tv_nsec);
    return identity;
}
#endif

}  // namespace

bool Changed(const std::optional<FileIdentity>& before, const std::optional<FileIdentity>& after) {
    if (before.has_value() != after.has_value()) return true;
    return before && (*before != *after || before->changedSeconds != after->changedSeconds ||
                      before->changedNanoseconds != after->changedNanoseconds);
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
    if (fd < 0) return std::nullopt;
#if defined(_WIN32)
    // The volume and the file's index there stand for device and inode: a
    // file put in place of another (or a copy, which keeps the original's
    // write time) gets an index of its own. Only where files can be opened
    // by that index (NTFS, ReFS) does it last while no one holds the file;
    // elsewhere (FAT, some network drives) size and write time must do.
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    auto join = [](DWORD high, DWORD low) { return (uint64_t(high) << 32) | low; };
    FileIdentity identity;
    DWORD volumeFlags = 0;
    const bool lastingIndex =
        ::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr, 0) &&
        (volumeFlags & FILE_SUPPORTS_OPEN_BY_FILE_ID) != 0;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = lastingIndex ? join(info.nFileIndexHigh, info.nFileIndexLow) : 0;
    identity.size = join(info.nFileSizeHigh, info.nFileSizeLow);
    // 100 ns ticks.
    const FILETIME& w = info.ftLastWriteTime;
    const uint64_t written = join(w.dwHighDateTime, w.dwLowDateTime);
    identity.modifiedSeconds = int64_t(written / 10000000);
    identity.modifiedNanoseconds = int64_t(written % 10000000) * 100;
    identity.changedSeconds = identity.modifiedSeconds;
    identity.changedNanoseconds = identity.modifiedNanoseconds;
    return identity;
#else
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return FromStat(st);
#endif
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
#if defined(_WIN32)
    // The index comes from an open handle only.
    const int fd = OpenReadOnly(path);
    if (fd < 0) return std::nullopt;
    const std::optional<FileIdentity> identity = IdentityOfDescriptor(fd);
    CloseDescriptor(fd);
    return identity;
#else
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FromStat(st);
#endif
}

}  // namespace quilvane
