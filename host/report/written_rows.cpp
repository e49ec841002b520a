/*
 * Reads rows of the output file back as they are written and feeds the rows the quick-look samples
 * into it. The constructor opens the file. Catch takes the rows composed so far and Finish takes
 * the rest, both through TakeUpTo, which walks quick-look rows in order from `next_`. A failure is
 * recorded in problem_ and closes the file, so later calls read nothing and Finish marks the
 * quick-look incomplete.
 */
#include "report/written_rows.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/paths.h"
#include "base/write_all.h"

namespace quilvane::host {

WrittenRows::WrittenRows(const std::string& path, long long dataOffset, long long rowBytes,
                         QuickLook& quickLook)
    : path_(path), dataOffset_(dataOffset), rowBytes_(rowBytes), quickLook_(quickLook) {
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd_) {
        problem_ = "cannot read " + Quoted(path) + " back: " + std::strerror(errno);
    } else if (fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        problem_ = Quoted(path) + " is not a regular file";
        fd_.Close();
    }
    row_.resize(size_t(rowBytes));
}

void WrittenRows::TakeUpTo(long long fileBytes, int rowsComposed) {
    const QuickLookGrid& grid = quickLook_.Grid();
    for (; next_ < grid.height; ++next_) {
        const int row = grid.SourceRow(next_);
        // Row r occupies rowBytes starting at dataOffset + r*rowBytes: with offset 512 and
        // 3000-byte rows, row 10 ends at byte 33 512. A row is read only once it is composed and
        // the file holds it whole.
        const long long end = dataOffset_ + (row + 1LL) * rowBytes_;
        if (row >= rowsComposed || end > fileBytes) return;
        if (!ReadAllAt(fd_.Get(), row_.data(), row_.size(), end - rowBytes_)) {
            problem_ = "cannot read row " + std::to_string(row) + " of " + Quoted(path_) + " back: " +
                       (errno == 0 ? std::string("it ended early") : std::string(std::strerror(errno)));
            fd_.Close();
            return;
        }
        quickLook_.Sample(row_.data(), quickLook_.Row(next_));
    }
}

void WrittenRows::Catch(int rowsComposed) {
    // The cheap checks come first, so fstat runs only when the next sampled row has been composed.
    if (!fd_ || next_ >= quickLook_.Grid().height || quickLook_.Grid().SourceRow(next_) >= rowsComposed)
        return;
    struct stat st {};
    if (fstat(fd_.Get(), &st) == 0) TakeUpTo(st.st_size, rowsComposed);
}

void WrittenRows::Finish() {
    if (fd_) {
        struct stat st {};
        // At the end every output row counts as composed, so only the file's size limits what is
        // read.
        if (fstat(fd_.Get(), &st) == 0) TakeUpTo(st.st_size, quickLook_.Grid().outputHeight);
        if (problem_.empty() && next_ < quickLook_.Grid().height)
            problem_ = Quoted(path_) + " ended before the rows the quick-look shows";
    }
    quickLook_.SetComplete(problem_.empty() && next_ >= quickLook_.Grid().height);
    fd_.Close();
}

}  // namespace quilvane::host
