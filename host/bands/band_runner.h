// A whole mosaic composed as bands of rows in other processes: this program
// in band mode (--rows ... --into), either started here, at most `jobs` at a
// time, or handed to a driver that runs them elsewhere (--external-bands).
// The output is preallocated once and every band writes its rows in place.
// The job's main thread: it starts and follows child processes and follows
// the job's interrupt record.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/status.h"
#include "engine_link/layered_rows.h"
#include "engine_link/row_loop.h"
#include "engine_link/source.h"
#include "report/quick_look.h"

namespace quilvane::host {

// Bands that write files of their own into a folder the job shares with a
// driver's workers (a COG's tiles, a JPEG 2000 image's code streams) instead
// of rows into the job's output, which is then not written.
struct OwnFileBands {
    std::vector<RowBand> bands;          // the cut, in order
    std::vector<std::string> arguments;  // what every band is given besides its rows
    // The end of the rows the band composes (past its own, for a COG).
    std::function<int(RowBand)> rowsNeeded;
    // A band no source reaches, made here without a process.
    std::function<Status(RowBand)> makeBlank;
};

struct BandedJob {
    std::string program;      // this program, as every band runs it
    std::string outputTable;  // as given on the command line
    const std::vector<Source>* sources = nullptr;
    std::string path;  // the output: the engine's TIFF or the raw row file
    bool tiff = false;
    int width = 0, height = 0, samples = 0;
    bool insertRuns = false;
    NodataRule nodata;
    int jobs = 1;
    int bandRows = 0;  // 0: chosen from jobs
    bool quiet = false;
    bool external = false;
    // Filled by the bands, each with the quick-look rows of its own rows
    // (QuickLookFor the output); none when null. Borrowed.
    QuickLook* quickLook = nullptr;
    const OwnFileBands* ownFiles = nullptr;  // borrowed; none: rows into `path`
};

// Writes job.path exactly as the one-process run writes it (or, with
// job.ownFiles, has every band write its files). On failure,
// interruption included, every band process has ended and nothing is left
// at job.path; the reason names the band and quotes its own message.
Status ComposeInBands(const BandedJob& job);

}  // namespace quilvane::host
