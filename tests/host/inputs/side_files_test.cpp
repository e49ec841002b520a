// Side files that may carry a CRS beside a source image: found whether the
// folder is listed once or each name looked up, and beside one sheet of many.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "inputs/side_files.h"
#include "sheet_grid.h"
#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

// A side file that may carry a CRS is found beside its image whether the
// folder is listed once (many sources) or each name is looked up (few); a
// name that is not one of the image's candidates sends nothing to GDAL.
TEST(SideFiles, ListingAndLookupsFindTheSameSideFiles) {
    const std::pair<const char*, bool> cases[] = {
        {"sheet 1.tab", true},     {"sheet 1.TAB", true},      {"sheet 1.tif.aux.xml", true},
        {"sheet 1.aux", true},     {"sheet 1.AUX", true},      {"sheet 1.tif.aux", true},
        {"sheet 1.tif.AUX", true}, {"sheet 1.Tab", false},     {"sheet 1.aux.xml", false},
        {"sheet 2.tab", false},    {"sheet 1.tif.xml", false}, {"sheet 1.txt", false},
    };
    for (const auto& [name, found] : cases) {
        TempDir dir;
        dir.Write(name, "");
        const std::vector<std::string> images{dir.File("sheet 1.tif"), dir.File("sheet 2.tif")};
        for (const size_t listFrom : {size_t(1), size_t(3)}) {
            SCOPED_TRACE(std::string(name) + (listFrom == 1 ? ", listed" : ", looked up"));
            host::SideFiles sideFiles(images, listFrom);
            EXPECT_EQ(sideFiles.MayExistBeside(images[0]), found);
            EXPECT_EQ(sideFiles.ListedFolders(), listFrom == 1 ? 1u : 0u);
            // The other sheet's answer comes from the same listing.
            EXPECT_EQ(sideFiles.MayExistBeside(images[1]), std::string(name) == "sheet 2.tab");
            EXPECT_EQ(sideFiles.ListedFolders(), listFrom == 1 ? 1u : 0u);
        }
    }
    // A folder that cannot be listed falls back to looking up each name.
    TempDir dir;
    const std::string gone = dir.File("gone/sheet.tif");
    host::SideFiles sideFiles({gone}, 1);
    EXPECT_FALSE(sideFiles.MayExistBeside(gone));
    EXPECT_EQ(sideFiles.ListedFolders(), 0u);
}

// A CRS in a side file beside one sheet reaches the mosaic, whether the
// sheets' folder is listed once (many sheets) or each side file is looked up
// (a few): GDAL reads that sheet and finds it.
TEST(ManySheets, ACrsBesideOneSheetIsFound) {
    for (const int columns : {3, 70}) {
        SCOPED_TRACE(std::to_string(columns) + " sheets");
        TempDir dir;
        const SheetGrid grid(dir.Path().string(), columns, 1);
        WriteFile(grid.Image(columns - 2) + ".aux.xml", "<PAMDataset><SRS>EPSG:25832</SRS></PAMDataset>\n");
        WriteFile(dir.File("list.txt"), SourceList(grid));
        const std::string out = dir.File("mosaic.tif");
        const ChildResult r =
            RunProgram(QUILVANE_MOSAIC, {"-q", "-s", grid.Size(), "-o", out, dir.File("output.txt"),
                                         "--sources-from", dir.File("list.txt")});
        ASSERT_EQ(r.exitCode, 0) << r.startError << r.err;
        EXPECT_NE(r.err.find(std::to_string(columns - 1) + " source images (the first '" + grid.Image(0) +
                             "') carry no CRS"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(ReadFile(out + ".aux.xml").find("25832"), std::string::npos);
    }
}

}  // namespace
}  // namespace quilvane::test
