// The quick-look's rows taken from the file the engine is writing, as each
// reaches it: the engine keeps its line to itself and writes it through a
// buffer, so the rows are read back from the file while they are still in
// the page cache, only the rows the quick-look shows, once each. No
// second pass over the output.
// One thread at a time: the thread that composes.
#pragma once

#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "report/quick_look.h"

namespace quilvane::host {

class WrittenRows {
public:
    // Rows of `rowBytes` bytes from byte `dataOffset` of `path` (the output
    // the engine created), into `quickLook` (borrowed: it must outlive
    // this). When the file cannot be opened the quick-look stays incomplete
    // and Problem() says why; composing goes on.
    WrittenRows(const std::string& path, long long dataOffset, long long rowBytes, QuickLook& quickLook);
    WrittenRows(const WrittenRows&) = delete;
    WrittenRows& operator=(const WrittenRows&) = delete;

    // Rows 0 .. rowsComposed - 1 were handed to the engine: takes those of
    // them that have reached the file.
    void Catch(int rowsComposed);
    // Once the engine closed the file: takes the rest, and marks the
    // quick-look complete when it has every row.
    void Finish();
    // Why the quick-look is incomplete; empty when it is not.
    const std::string& Problem() const { return problem_; }

private:
    // Reads quick-look rows while their bytes lie below `fileBytes`.
    void TakeUpTo(long long fileBytes, int rowsComposed);

    std::string path_;
    long long dataOffset_, rowBytes_;
    QuickLook& quickLook_;
    UniqueFd fd_;
    std::vector<uint8_t> row_;
    int next_ = 0;  // the next quick-look row to take
    std::string problem_;
};

}  // namespace quilvane::host
