#include "inputs/job_tables.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "base/paths.h"
#include "base/text_file.h"
#include "common/source_image_check.h"
#include "engine_link/engine_session.h"
#include "geometry/affine.h"
#include "geometry/generated_table.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {
namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The name a written table keeps in --write-tables DIR: the image's name
// with ".txt", made unique among the job's tables.
std::string KeptName(const std::string& image, std::set<std::string>* taken) {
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
        if (s.width == 0 || s.height == 0) {
            const Result<SourceImageLayout> image = CheckSourceImageFile(s.image, 0);
            if (!image.ok())
                return Status::Unsupported("cannot read source image " + Quoted(s.image) + ": " +
                                           image.status().message());
            p.width = image->width;
            p.height = image->height;
        }
        if (s.placed) {
            p.rasterToMap = s.rasterToMap;
            continue;
        }
        const int index = TiffAddTable(sources[i].EngineTable().c_str());
        if (index < 0)
            return Status::InvalidData("cannot read or fit source table " + Quoted(sources[i].table));
        p.rasterToMap = SourceRasterToMeters(index);
    }
    return placements;
}

std::string GridDescription(const OutputGrid& g) {
    char text[256];
    std::snprintf(text, sizeof text, "the grid of %d x %d pixels of %.17g x %.17g from (%.17g, %.17g)",
                  g.width, g.height, g.rasterToMap.a2, -g.rasterToMap.b3, g.rasterToMap.a1, g.rasterToMap.b1);
    return text;
}

}  // namespace

Status PrepareTables(const Options& o, const JobInputs& in, std::vector<Source>& sources, int maxSide,
                     JobTables* t) {
    bool needWork = in.outputTable.empty();
    for (const SourceInput& s : in.sources) needWork = needWork || s.table.empty() || s.needsLink;
    if (needWork) {
        const std::string near = o.outputPath.empty() ? std::string(".") : DirName(o.outputPath);
        Result<std::unique_ptr<WorkFolder>> made = WorkFolder::Make(near);
        if (!made.ok()) return made.status();
        t->work = std::move(*made);
    }
    std::vector<std::pair<std::string, std::string>>& kept = t->kept;
    std::set<std::string> keptNames;

    for (size_t i = 0; i < in.sources.size(); ++i) {
        const SourceInput& in_s = in.sources[i];
        Source& s = sources[i];
        const std::string stem = std::to_string(i);
        if (!in_s.table.empty() && !in_s.needsLink) {
            s.table = in_s.table;
            continue;
        }
        // The engine opens the table's name less four characters + ".tif".
        Status linked = t->work->Link(stem + ".tif", in_s.image);
        if (!linked.ok()) return linked;
        if (in_s.needsLink) {
            s.table = in_s.table;
            linked = t->work->Link(stem + ".txt", in_s.table);
            if (!linked.ok()) return linked;
            s.SetEngineTable(t->work->File(stem + ".txt"));
        } else {
            const std::string text =
                GeneratedTableText(in_s.rasterToMap, uint32_t(in_s.width), uint32_t(in_s.height),
                                   "Control points of " + BaseName(in_s.image) +
                                       ", from its georeferencing: (map X,map Y) (column,row)");
            const Status written = t->work->Write(stem + ".txt", text);
            if (!written.ok())
                return Status::IoError("cannot write a table into the working folder " +
                                       Quoted(t->work->Path()) + ": " + written.message());
            s.table = t->work->File(stem + ".txt");
            s.written = true;
            if (!o.writeTablesDir.empty()) kept.emplace_back(KeptName(in_s.image, &keptNames), text);
        }
    }

    if (in.outputTable.empty()) {
        Result<std::vector<Placement>> placements = Placements(in, sources);
        if (!placements.ok()) return placements.status();
        GridRequest request;
        request.resolutionGiven = o.resolutionGiven;
        request.xRes = o.xRes;
        request.yRes = o.yRes;
        request.extentGiven = o.extentGiven;
        request.xMin = o.xMin;
        request.yMin = o.yMin;
        request.xMax = o.xMax;
        request.yMax = o.yMax;
        request.targetAligned = o.targetAligned;
        Result<OutputGrid> grid = ChooseOutputGrid(request, *placements, maxSide);
        if (!grid.ok()) return grid.status();
        t->grid = *grid;
        t->gridChosen = true;
        t->outputOrigin = GridDescription(t->grid);
        const std::string text =
            GeneratedTableText(t->grid.rasterToMap, uint32_t(t->grid.width), uint32_t(t->grid.height),
                               "Control points of the mosaic's grid: (map X,map Y) (column,row)");
        const Status written = t->work->Write("output.txt", text);
        if (!written.ok())
            return Status::IoError("cannot write a table into the working folder " + Quoted(t->work->Path()) +
                                   ": " + written.message());
        t->outputTable = t->work->File("output.txt");
        if (!o.writeTablesDir.empty()) {
            const std::string name = o.outputPath.empty() ? "output" : BaseName(o.outputPath);
            kept.emplace_back(KeptName(name, &keptNames), text);
        }
    } else {
        t->outputTable = in.outputTable;
    }
    return Status::Ok();
}

Status WriteKeptTables(const std::string& dir, const JobTables& t, const std::vector<std::string>& inputs) {
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        return Status::IoError("cannot create the folder " + Quoted(dir) +
                               " for --write-tables: " + std::strerror(errno));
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
