// Rows of the output TIFF that do not come in order, through the built
// library. libtiff's uncompressed writer cannot skip ahead inside a strip
// (it moves its write position past its buffer), so the engine accepts only
// the row after the last one written; others are refused with 0, write
// nothing, and leave the TIFF open for the right row.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "support/grey_tiff_image.h"
#include "support/quilvane_loader.h"

namespace quilvane::test {
namespace {

TEST(OutputRowOrder, RowsOutOfOrderAreRefusedAndTheTiffStaysUsable) {
    quilvane::test::TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("out.txt"), TableAt(1000.0, 2000.0)));
    ASSERT_TRUE(WriteFile(dir.File("src.txt"), TableAt(999.5, 2000.5)));
    auto image = quilvane::test::MakeGreyTiff({16, 16, false, 16, 16}, [](uint32_t, uint32_t) { return 7; });
    ASSERT_TRUE(WriteFile(dir.File("src.tif"), image.bytes.data(), image.bytes.size()));

    quilvane::test::QuilvaneLibrary lib;
    ASSERT_EQ(lib.TiffInit(), 1);
    ASSERT_EQ(lib.TiffCreateFile(dir.File("out.txt").c_str()), 1);
    ASSERT_EQ(lib.TiffAddTable(dir.File("src.txt").c_str()), 0);
    ASSERT_EQ(lib.TiffOpenAllRasters(), 1);
    const int width = 1000, height = 100000;  // rows far beyond libtiff's write buffer
    const std::string out = dir.File("out.tif");
    ASSERT_EQ(lib.TiffCreateNewRaster(out.c_str(), width, height), 1);
    EXPECT_EQ(lib.TiffMakeNewLine(width), -1);
    lib.TiffTransfomRow(0, 0);

    struct Step {
        int row;
        int expected;
    };
    const Step steps[] = {
        {1, 0},              // before row 0
        {0, 1}, {50000, 0},  // far ahead
        {2, 0},              // one ahead
        {0, 0},              // again
        {1, 1}, {2, 1},
    };
    for (const Step& s : steps) EXPECT_EQ(lib.TiffDumpCurLineToTiff(s.row), s.expected) << "row " << s.row;
    lib.TiffCloseNewRaster();
    lib.TiffFree();

    // The file holds exactly the three rows written: libtiff appends the one
    // strip right after the 8-byte header and the directory after it.
    const std::vector<uint8_t> file = quilvane::test::ReadBytes(out);
    const size_t rowBytes = width;
    ASSERT_GE(file.size(), 8 + 3 * rowBytes);
    const uint32_t directory = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
    EXPECT_EQ(directory, 8 + 3 * rowBytes);
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(file[8 + r * rowBytes], 7) << "row " << r;
        EXPECT_EQ(file[8 + r * rowBytes + width - 1], 255) << "row " << r;
    }
}

}  // namespace
}  // namespace quilvane::test
