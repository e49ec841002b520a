// A view of one image file that can be written: takes an image description
// and a compression client, then writes the whole image in Write.
// One thread at a time. The client's callbacks are called on the thread that
// calls Write, one at a time; encoding runs meanwhile on helper threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ncs_ecw/block_coder.h"
#include "ncs_ecw/compress_client.h"
#include "ncs_ecw/file_view_info.h"
#include "ncs_util/ncs_error.h"

// Statistics that GetStatistic can report.
enum NCSFileStatistic : int32_t {
    NCS_STAT_COMPRESS_TOTAL_MS = 80,  // wall time of the last Write, milliseconds
};

class CNCSJP2FileView {
public:
    CNCSJP2FileView();
    // Closes an output that is still open; an output whose Write did not
    // succeed is removed, since it is not a readable image.
    virtual ~CNCSJP2FileView();
    CNCSJP2FileView(const CNCSJP2FileView&) = delete;
    CNCSJP2FileView& operator=(const CNCSJP2FileView&) = delete;

    // Takes a copy of the image description for the next Open and Write.
    virtual CNCSError SetFileInfo(const NCSFileViewFileInfoEx& info);

    // Takes the settings and callbacks from `client` (borrowed: it must outlive
    // Write). Its size and band count must agree with the file info.
    CNCSError SetCompressClient(NCSEcwCompressClient* client);

    // Compresses the whole image into the open output: the read callback once
    // per line from 0 to height - 1, the cancel callback before each line, the
    // status callback for each line, in order, once its strip is encoded.
    // Success only when the complete image is in the file; on failure (a
    // cancel, a read callback answering false, a codec or disk failure) the
    // partial output is removed.
    virtual CNCSError Write();

    // Sets `value` to statistic `which`; an unknown statistic leaves it alone.
    void GetStatistic(NCSFileStatistic which, uint64_t& value) const;

protected:
    // Creates the output for writing after checking the file info and the
    // block coder setting (block_coder.h); a setting that cannot be followed
    // is written to standard error and refused with NCS_NOT_SUPPORTED.
    NCSError OpenForWrite(const char* path);
    // Finishes the output; one that was never written is removed. Safe to
    // call many times.
    NCSError CloseOutput();

private:
    NCSError Fail(NCSError code, const std::string& text);
    NCSError Compress();
    void DiscardOutput();

    NCSFileViewFileInfoEx info_{};
    bool haveInfo_ = false;
    BlockCoder coder_ = BlockCoder::Classic;
    NCSEcwCompressClient* client_ = nullptr;  // borrowed from the caller
    std::FILE* out_ = nullptr;                // owned while open
    std::string path_;
    bool written_ = false;
    bool writeAttempted_ = false;
    uint64_t compressMs_ = 0;
    std::string lastError_;
};
