/*
 * Turns the resolved inputs into the tables the engine reads. PrepareTables makes a working folder
 * only when something must be linked or written. It then gives each Source either the user's table
 * as it is, links under index-based names, or a table generated from the image's geotransform.
 * With no output table, it chooses a grid from every source's placement and writes output.txt.
 * Tables kept for --write-tables collect in JobTables::kept, with names made unique through one
 * shared set. WriteKeptTables writes them later, after checking that none would land on an input.
 */
#include "inputs/job_tables.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/paths.h"
#include "base/text_file.h"
#include "common/source_image_check.h"
#include "common/table_image.h"
#include "engine_link/engine_session.h"
#include "engine_link/opened_images.h"
#include "geometry/generated_table.h"

namespace quilvane::host {
namespace {

// The name a written table keeps in --write-tables DIR: the image's name
// with ".txt", made unique among the job's tables.
std::string KeptName(const std::string& image, std::set<std::string>* taken) {
    // For example, "x/a.tif" gives "a.txt" and the stem "a". If "a.txt" is taken, the loop tries
    // "a-2.txt", then "a-3.txt", until insert reports a new name.
    const std::string table = BaseName(TableBeside(image));
    const std::string stem = table.substr(0, table.size() - 4);
    std::string name = table;
    for (int k = 2; !taken->insert(name).second; ++k) name = stem + "-" + std::to_string(k) + ".txt";
    return name;
}

// Where each source lies, for choosing the grid: a georeferenced source by
// its geotransform, a source with a table by the engine's own fit of it.
Result<std::vector<Placement>> Placements(const JobInputs& in, const std::vector<Source>& sources) {
    std::vector<Placement> placements(in.sources.size());
    EngineSession fits;
    for (size_t i = 0; i < in.sources.size(); ++i) {
        const SourceInput& s = in.sources[i];
        Placement& p = placements[i];
        p.width = s.width;
        p.height = s.height;
        // A size of 0 means neither libtiff nor GDAL read the image, so the check is asked for its
        // size or for the reason it fails.
        if (s.width == 0 || s.height == 0) {
            const Result<SourceImageLayout> image = CheckSourceImageFile(s.image, 0);
            if (!image.ok())
                return Status::Unsupported("cannot read source image " + Quoted(s.image) + ": " +
                                           image.status().message() + ConversionHint(s.image, 0));
            p.width = image->width;
            p.height = image->height;
        }
        if (s.placed) {
            p.rasterToMap = s.rasterToMap;
            continue;
        }
        // One EngineSession fits the tables of all sources that are not placed by a geotransform.
        const Result<Affine> fitted = fits.FitOf(sources[i].EngineTable());
        if (!fitted.ok())
            return Status::InvalidData("cannot read or fit source table " + Quoted(sources[i].table));
        p.rasterToMap = *fitted;
    }
    return placements;
}

std::string GridDescription(const OutputGrid& g) {
    char text[256];
    // a1 and b1 are the origin, a2 the pixel width, and -b3 the pixel height. %.17g prints enough
    // digits for a double to read back the same.
    std::snprintf(text, sizeof text, "the grid of %d x %d pixels of %.17g x %.17g from (%.17g, %.17g)",
                  g.width, g.height, g.rasterToMap.a2, -g.rasterToMap.b3, g.rasterToMap.a1, g.rasterToMap.b1);
    return text;
}

Status WriteInto(const WorkFolder& work, const std::string& name, const std::string& text) {
    const Status written = work.Write(name, text);
    if (written.ok()) return written;
    return Status::IoError("cannot write a table into the working folder " + Quoted(work.Path()) + ": " +
                           written.message());
}

// Source `i`'s table as the engine will read it: the user's as it is, or
// linked beside a link to its image, or written from its georeferencing.
Status PrepareSource(const TablePlan& plan, size_t i, SourceInput& in, Source& s, JobTables* t,
                     std::set<std::string>* keptNames) {
    // The user's table is taken first; it is empty for a source placed by its georeferencing, and
    // replaced below when one is written.
    s.table = in.table;
    // Most sheets' image is their table's own: not held twice.
    if (in.image != ImagePathForTable(in.table)) s.SetImage(in.image);
    // A photometric of -1 means libtiff did not read the header, so the palette flag is left as it
    // is.
    if (in.photometric >= 0) s.palette = in.photometric == PHOTOMETRIC_PALETTE ? 1 : 0;
    // A value no 8-bit sample can take (-9999, 0.5) marks no pixel.
    if (in.nodata && *in.nodata >= 0 && *in.nodata <= 255 && *in.nodata == std::floor(*in.nodata))
        s.nodata = int16_t(*in.nodata);
    s.points = std::move(in.points);
    // A user's table whose image the engine finds by name needs nothing in the working folder.
    if (!in.table.empty() && !in.needsLink) return Status::Ok();
    // Names come from the source's index, so source 3 becomes "3.tif" and "3.txt" and no two
    // sources collide.
    const std::string stem = std::to_string(i);
    // The engine opens the table's name less four characters + ".tif".
    Status linked = t->work->Link(stem + ".tif", in.image);
    if (!linked.ok()) return linked;
    // A nodata value declared beside the image goes beside the link too, or
    // a band process, which opens the link, would not see it.
    if (in.nodata && FileExists(in.image + ".aux.xml")) {
        linked = t->work->Link(stem + ".tif.aux.xml", in.image + ".aux.xml");
        if (!linked.ok()) return linked;
    }
    // The user's table is linked as "3.txt", so the engine, trimming the name to "3" and adding
    // ".tif", reaches the image link made above.
    if (in.needsLink) {
        linked = t->work->Link(stem + ".txt", in.table);
        if (!linked.ok()) return linked;
        s.SetEngineTable(t->work->File(stem + ".txt"));
        return Status::Ok();
    }
    // The table is generated from the geotransform at the image's size. GeneratedTablePoints can
    // fail, and its error is prefixed with the image's name.
    const uint32_t width = uint32_t(in.width), height = uint32_t(in.height);
    Result<std::vector<ControlPoint>> points = GeneratedTablePoints(in.rasterToMap, width, height);
    if (!points.ok()) return points.status().Prefixed("source image " + Quoted(in.image) + ": ");
    const std::string text = GeneratedTableText(
        in.rasterToMap, width, height,
        "Control points of " + BaseName(in.image) + ", from its georeferencing: (map X,map Y) (column,row)");
    const Status written = WriteInto(*t->work, stem + ".txt", text);
    if (!written.ok()) return written;
    s.table = t->work->File(stem + ".txt");
    s.written = true;
    if (plan.keepPoints) s.points = std::move(*points);
    // The kept copy is named after the image, not after the index-based working name.
    if (plan.keep) t->kept.emplace_back(KeptName(in.image, keptNames), text);
    return Status::Ok();
}

// The output grid chosen from the sources and the grid options, and its table.
Status PrepareGrid(const TablePlan& plan, const JobInputs& in, const std::vector<Source>& sources,
                   JobTables* t, std::set<std::string>* keptNames) {
    Result<std::vector<Placement>> placements = Placements(in, sources);
    if (!placements.ok()) return placements.status();
    // The grid comes from the grid options and every placement, with each side bounded by
    // kMaxOutputSide.
    Result<OutputGrid> grid = ChooseOutputGrid(plan.grid, *placements, kMaxOutputSide);
    if (!grid.ok()) return grid.status();
    t->grid = *grid;
    t->gridChosen = true;
    t->outputOrigin = GridDescription(t->grid);
    const uint32_t width = uint32_t(t->grid.width), height = uint32_t(t->grid.height);
    Result<std::vector<ControlPoint>> points = GeneratedTablePoints(t->grid.rasterToMap, width, height);
    if (!points.ok()) return points.status().Prefixed("the mosaic's grid: ");
    const std::string text =
        GeneratedTableText(t->grid.rasterToMap, width, height,
                           "Control points of the mosaic's grid: (map X,map Y) (column,row)");
    const Status written = WriteInto(*t->work, "output.txt", text);
    if (!written.ok()) return written;
    t->outputTable = t->work->File("output.txt");
    t->outputPoints = std::move(*points);
    // keptOutputName goes through KeptName, so its extension becomes ".txt" and it cannot clash
    // with a source's kept table.
    if (plan.keep) t->kept.emplace_back(KeptName(plan.keptOutputName, keptNames), text);
    return Status::Ok();
}

}  // namespace

Status PrepareTables(const TablePlan& plan, JobInputs& in, std::vector<Source>& sources, JobTables* t) {
    // Work is needed for output.txt when there is no output table, and for any source whose table
    // is written or linked.
    bool needWork = in.outputTable.empty();
    for (const SourceInput& s : in.sources) needWork = needWork || s.table.empty() || s.needsLink;
    if (needWork) {
        Result<std::unique_ptr<WorkFolder>> made = WorkFolder::Make(plan.workNear);
        if (!made.ok()) return made.status();
        t->work = std::move(*made);
    }
    std::set<std::string> keptNames;
    // Source i matches in.sources[i]; Placements later reads both by the same index.
    sources.resize(in.sources.size());
    for (size_t i = 0; i < in.sources.size(); ++i) {
        const Status prepared = PrepareSource(plan, i, in.sources[i], sources[i], t, &keptNames);
        if (!prepared.ok()) return prepared;
    }
    // A user's output table is used as given, and no grid is chosen.
    if (!in.outputTable.empty()) {
        t->outputTable = in.outputTable;
        return Status::Ok();
    }
    return PrepareGrid(plan, in, sources, t, &keptNames);
}

Status WriteKeptTables(const std::string& dir, const JobTables& t, const std::vector<std::string>& inputs) {
    // An existing folder is accepted through EEXIST.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        return Status::IoError("cannot create the folder " + Quoted(dir) +
                               " for --write-tables: " + std::strerror(errno));
    // Every path is checked before any is written, so a clash with an input leaves the folder
    // untouched.
    for (const auto& [name, text] : t.kept) {
        const std::string path = JoinPath(dir, name);
        for (const std::string& input : inputs)
            if (SameFile(path, input))
                return Status::InvalidArgument("--write-tables would overwrite the input " + Quoted(input) +
                                               " with " + Quoted(path));
    }
    for (const auto& [name, text] : t.kept) {
        const std::string path = JoinPath(dir, name);
        const Status written = WriteTextFile(path, text);
        if (!written.ok())
            return Status::IoError("cannot write table " + Quoted(path) + ": " + written.message());
    }
    return Status::Ok();
}

}  // namespace quilvane::host
