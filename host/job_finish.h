// The part of a job after the last row: the composed file read back, the
// COG written or the converter run, and the side files that place the mosaic
// (world file, .aux.xml with the CRS, overviews). Single-threaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cog/cog_plan.h"
#include "common/status.h"
#include "engine_link/output_description.h"
#include "geo/crs.h"
#include "geometry/affine.h"
#include "job_outputs.h"
#include "jp2/jp2_bands.h"
#include "options.h"

namespace quilvane::host {

// What the command line asks of this part.
struct FinishPlan {
    OutputForm form = OutputForm::EngineTiff;
    std::string mosaic;     // -o
    std::string composed;   // what the rows went into: the mosaic itself (tiff), else its raw row file
    std::string converter;  // lindorra or ostrevo, found beside this program (converter forms)
    std::string product;    // the image the converter writes before it becomes the mosaic
    std::vector<std::string> converterSettings;  // NAME=VALUE for its environment
    std::vector<std::string> creationOptions;    // -f cog: the COG driver's
    bool overviews = false;
    std::optional<uint8_t> nodata;  // --dstnodata: declared in the side file or the COG
    int threads = 1;                // cores GDAL may use for the COG's tiles and the overviews
    bool quiet = false;
    // -f cog made in bands: their files in cogFolder, cut as cogPlan says;
    // there are no raw rows then.
    bool cogFromBands = false;
    std::string cogFolder;
    CogBandPlan cogPlan;
    // -f ostrevo coded in bands: their code streams in jp2Folder.
    bool jp2FromBands = false;
    std::string jp2Folder;
    Jp2BandPlan jp2Plan;
};

// Finishes the mosaic composed into plan.composed (which `partial` removes
// unless the mosaic is finished or its raw rows are handed to a converter).
// `placement` and `crs` go into the side files. A failure names the file and
// the reason; one after the mosaic is complete says that it is.
Status FinishMosaic(const FinishPlan& plan, const OutputDescription& output, const Affine& placement,
                    const Crs& crs, PartialFile& partial);

}  // namespace quilvane::host
