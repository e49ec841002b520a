// Whatever a composite holds (source images, a raw row file, an output TIFF)
// is given back by each of the three exports that release it, through the
// built library: no descriptor stays open and no source stays mapped, also
// when the readers were opened twice in a row.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fixture_files.h"
#include "support/descriptors.h"
#include "support/grey_tiff_image.h"
#include "support/quilvane_loader.h"

namespace quilvane::test {
namespace {

// Lines of the process's memory map that name a file under dir.
int MappingsUnder(const std::string& dir) {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find(dir) != std::string::npos) ++count;
    return count;
}

enum class Release { Free, CloseAllRasters, Init };

struct ReleaseCase {
    const char* name;
    Release release;
};

class Teardown : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(Teardown, NothingStaysOpenOrMapped) {
    quilvane::test::TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("out.txt"), TableAt(1000.0, 2000.0)));
    for (const char* name : {"a", "b"}) {
        ASSERT_TRUE(WriteFile(dir.File(std::string(name) + ".txt"), TableAt(999.5, 2000.5)));
        auto image = quilvane::test::MakeGreyTiff({16, 16, name[0] == 'b', 4, 16},
                                                  [](uint32_t c, uint32_t r) { return uint8_t(c ^ r); });
        ASSERT_TRUE(WriteFile(dir.File(std::string(name) + ".tif"), image.bytes.data(), image.bytes.size()));
    }

    quilvane::test::QuilvaneLibrary lib;
    const int baseline = OpenDescriptors();
    ASSERT_EQ(lib.TiffInit(), 1);
    ASSERT_EQ(lib.TiffCreateFile(dir.File("out.txt").c_str()), 1);
    ASSERT_EQ(lib.TiffAddTable(dir.File("a.txt").c_str()), 0);
    ASSERT_EQ(lib.TiffAddTable(dir.File("b.txt").c_str()), 1);
    for (int round = 0; round < 2; ++round) {
        // The second opening replaces the first readers, which must be closed.
        ASSERT_EQ(lib.TiffOpenAllRasters(), 1);
        ASSERT_EQ(lib.TiffOpenAllRasters(), 1);
        ASSERT_EQ(lib.TiffCreateTmpRaster(dir.File("out.kqr").c_str()), 1);
        ASSERT_EQ(lib.TiffCreateNewRaster(dir.File("out.tif").c_str(), 16, 1), 1);
        EXPECT_EQ(lib.TiffMakeNewLine(16), -1);
        lib.TiffTransfomRow(0, 0);
        lib.TiffTransfomRow(1, 0);
        EXPECT_EQ(lib.TiffDumpCurLine(16), 1);
        EXPECT_EQ(lib.TiffDumpCurLineToTiff(0), 1);
        EXPECT_GT(OpenDescriptors(), baseline);

        switch (GetParam().release) {
            case Release::Free: lib.TiffFree(); break;
            case Release::CloseAllRasters: lib.TiffCloseAllRasters(); break;
            case Release::Init: lib.TiffInit(); break;
        }
        EXPECT_EQ(OpenDescriptors(), baseline) << "round " << round;
        EXPECT_EQ(MappingsUnder(dir.Path()), 0) << "round " << round;
        if (GetParam().release == Release::Free) {
            // The tables went too: add them again for the second round.
            ASSERT_EQ(lib.TiffAddTable(dir.File("a.txt").c_str()), 0);
            ASSERT_EQ(lib.TiffAddTable(dir.File("b.txt").c_str()), 1);
        }
    }
    lib.TiffFree();
    EXPECT_EQ(OpenDescriptors(), baseline);
}

const ReleaseCase kReleases[] = {
    {"free", Release::Free},
    {"close_all_rasters", Release::CloseAllRasters},
    {"init", Release::Init},
};

INSTANTIATE_TEST_SUITE_P(Engine, Teardown, ::testing::ValuesIn(kReleases),
                         [](const ::testing::TestParamInfo<ReleaseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quilvane::test
