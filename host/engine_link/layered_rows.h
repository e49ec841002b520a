// Rows in which a sheet's nodata pixels let the sheets below it show, and
// uncovered pixels may take a fill value of the user's. The engine copies
// every pixel it maps, 255 where none is, so a row is composed as layers of
// sheets that do not overlap, each layer a line of its own, and the host lays
// the sheets' runs over each other in list order, leaving out the pixels
// whose samples all equal the sheet's nodata.
// Calls into the engine: the thread that holds the session.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "engine_link/engine_session.h"
#include "engine_link/output_description.h"
#include "engine_link/row_loop.h"
#include "engine_link/source.h"

namespace quilvane::host {

// What counts as nodata in the sheets, and what uncovered pixels take.
struct NodataRule {
    enum class From {
        kDeclared,  // each sheet's own (GDAL's nodata), as gdalwarp takes it
        kNone,      // no value is nodata: every mapped pixel is composed
        kGiven,     // `given`, for every sheet
    };
    From from = From::kDeclared;
    std::vector<uint8_t> given;   // kGiven: one value for every sample, or one per sample
    std::optional<uint8_t> fill;  // uncovered pixels take it (else 255, as the engine leaves them)

    // Whether composing `sources` needs layers: a sheet has nodata, or
    // uncovered pixels take a fill value. Without, the engine's rows are the
    // mosaic as they are.
    bool NeedsLayers(const std::vector<Source>& sources) const;
    // Fails (kInvalidArgument) when the given values do not fit `samples`.
    Status Check(int samples) const;
    // The sample values of `source`'s nodata pixels, one per sample; empty
    // when none of its pixels is nodata.
    std::vector<uint8_t> NodataOf(const Source& source, int samples) const;
};

// Composes rows `rows` of `output` (sized, its sources open in `engine`) in
// layers, and writes them into `target`, row rows.first at byte `at`, in
// chunks of a few MiB; `written` (when given) hears each chunk once its rows
// are in `target`, and a failure it returns stops the rows. `path` names the
// target in messages. The engine's raw row file must be closed; it is closed
// again on return.
Status ComposeLayeredRows(EngineSession& engine, const std::vector<Source>& sources,
                          const OutputDescription& output, RowBand rows, const NodataRule& rule,
                          bool insertRuns, int target, long long at, const std::string& path,
                          const std::function<Status(RowBand written)>& written);

}  // namespace quilvane::host
