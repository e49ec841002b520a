// Tables and TIFFs told apart by their content, with one look at each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/control_point_file.h"
#include "inputs/input_kind.h"
#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

TEST(InputKind, TiffsAreToldFromTablesByTheirFirstBytes) {
    TempDir dir;
    const std::pair<std::string, bool> cases[] = {
        {std::string("II*\0", 4) + "rest", true},        // classic, little-endian
        {std::string("MM\0*", 4) + "rest", true},        // classic, big-endian
        {std::string("II+\0", 4) + "rest", true},        // BigTIFF
        {std::string("MM\0+", 4), true},                 // BigTIFF, big-endian, nothing more
        {"Label1 (500000.0,4100000.0) (0,0)\n", false},  // a table
        {"II*", false},                                  // too short
        {std::string("IM*\0", 4), false},                // mixed byte order
        {std::string("II\0*", 4), false},                // big-endian number after "II"
        {"", false},
    };
    int k = 0;
    for (const auto& [bytes, tiff] : cases) {
        const std::string path = dir.Write("f" + std::to_string(k++), bytes);
        EXPECT_EQ(host::LookAtArgument(path).tiff, tiff) << testing::PrintToString(bytes);
    }
}

// The first look opens an argument once: it tells a TIFF by its first bytes
// and reads anything else as a table, with the table reader's outcome; a
// file that cannot be read is no TIFF.
TEST(InputKind, OneLookTellsATiffAndReadsATable) {
    TempDir dir;
    const struct {
        const char* name;
        std::string path;
        bool tiff;
        StatusCode code;  // of the table's reading
        size_t points;
    } cases[] = {
        {"tiff", dir.Write("t.tif", std::string("II*\0", 4) + "rest"), true, StatusCode::kOk, 0},
        {"table", dir.Write("a.txt", "h\nLabel1 (1,2) (0,0)\r\nLabel2 (3,4) (5,6)\n"), false, StatusCode::kOk,
         2},
        {"short", dir.Write("s.txt", "II*"), false, StatusCode::kOk, 0},
        {"empty", dir.Write("e.txt", ""), false, StatusCode::kOk, 0},
        {"bad_line", dir.Write("b.txt", "Label1 (1 2) (0,0)\n"), false, StatusCode::kInvalidData, 0},
        {"missing", dir.File("missing"), false, StatusCode::kNotFound, 0},
        {"folder", dir.Path().string(), false, StatusCode::kIoError, 0},
    };
    for (const auto& c : cases) {
        const host::ArgumentLook look = host::LookAtArgument(c.path);
        EXPECT_EQ(look.tiff, c.tiff) << c.name;
        ASSERT_EQ(look.table.has_value(), !c.tiff) << c.name;
        if (c.tiff) continue;
        const Result<ControlPointTable>& read = *look.table;
        EXPECT_EQ(read.ok() ? StatusCode::kOk : read.status().code(), c.code) << c.name;
        if (read.ok()) {
            EXPECT_EQ(read->points.size(), c.points) << c.name;
        }
        const Result<ControlPointTable> alone = ReadControlPointFile(c.path);
        EXPECT_EQ(alone.status().message(), read.status().message()) << c.name;
    }
}

}  // namespace
}  // namespace quilvane::test
