// One band of rows in its own process (--rows): the rows go either to a raw
// row file of the band alone, or in place into the file that a --jobs run or
// a driver prepared for the whole mosaic. Single-threaded: the band's engine
// session is its thread's.
#pragma once

#include <string>
#include <vector>

#include "cog/cog_settings.h"
#include "common/status.h"
#include "engine_link/engine_session.h"
#include "engine_link/layered_rows.h"
#include "engine_link/output_description.h"
#include "engine_link/source.h"

namespace quilvane::host {

// What a band composes and where its rows go.
struct BandRequest {
    int firstRow = 0;
    int endRow = 0;       // one past the last row
    std::string rawPath;  // the band's own raw row file, when intoPath is empty
    // A file prepared for the whole mosaic: row firstRow goes at intoOffset.
    std::string intoPath;
    long long intoOffset = 0;
    bool insertRuns = false;
    NodataRule nodata;
    bool quiet = false;
    bool progressLines = false;  // rows done on standard output, for a driver
    // With intoPath: the job's quick-look (QuickLookFor the whole output), a
    // file that exists, into which the band writes the quick-look rows of
    // its own rows.
    std::string quickLookPath;
    // A COG's band (instead of rawPath or intoPath): its tiles and overview
    // rows go into this folder, as the layout (EncodeCogBand) says.
    std::string cogFolder;
    std::string cogLayout;
    // A JPEG 2000 image's band: its code stream goes into this folder,
    // coded on coderThreads threads of the coder's own (0: this one).
    std::string jp2Folder;
    int coderThreads = 0;
    bool jp2Fast = false;  // the high-throughput coder
};

// A COG band's layout on its command line: the highest level the bands
// hold, and the tile settings; and back.
std::string EncodeCogBand(int topLevel, const CogSettings& settings);
Status DecodeCogBand(const std::string& text, int* topLevel, CogSettings* settings);

// Composes rows band.firstRow to band.endRow - 1 of `output` (sized, sources
// open in `engine`). Nothing of the band stays behind on failure: a band file
// is removed, a temporary file too; the bytes a band wrote into intoPath's
// file, and a COG band's files in cogFolder, are for whoever prepared them
// to remove (the job removes its folder).
Status ComposeBand(const BandRequest& band, EngineSession& engine, const std::vector<Source>& sources,
                   const OutputDescription& output);

}  // namespace quilvane::host
