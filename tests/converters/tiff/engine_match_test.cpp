// The TIFF lindorra makes from a raw row file must match the TIFF the engine
// writes directly from the same output lines: same tags, same pixel bytes.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console_capture.h"
#include "program_run.h"
#include "support/quilvane_loader.h"
#include "tiff_readback.h"

namespace {

namespace fs = std::filesystem;
using quilvane_test::ListTags;
using quilvane_test::QuilvaneLibrary;
using quilvane_test::ReadTiff;
using quilvane_test::RunProgram;
using quilvane_test::ScratchDir;
using quilvane_test::TiffContents;
using quilvane_test::WriteFile;

// A small source image with a distinct byte per sample.
void WriteSource(const fs::path& path, int width, int height, int samples) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    std::vector<uint8_t> row(std::size_t(width) * samples);
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 11 + y * 37 + 5);
        ASSERT_GE(TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0), 0);
    }
    TIFFClose(tiff);
}

// Control points of a raster placed at (1000, 2000) with one-metre pixels.
void WriteTable(const fs::path& path, int width, int height) {
    const std::string table =
        "Control points\n"
        "Label1 (1000.0,2000.0) (0,0)\n"
        "Label2 (" +
        std::to_string(1000 + width) + ".0,2000.0) (" + std::to_string(width) +
        ",0)\n"
        "Label3 (1000.0," +
        std::to_string(2000 - height) + ".0) (0," + std::to_string(height) + ")\n";
    WriteFile(path, table);
}

class EngineMatch : public ::testing::TestWithParam<int> {};

TEST_P(EngineMatch, SameTagsAndPixels) {
    const int samples = GetParam();
    const int width = 9, height = 5;
    ScratchDir dir;
    WriteSource(dir.Path() / "src.tif", 6, 4, samples);  // smaller than the output: white margins
    WriteTable(dir.Path() / "src.txt", 6, 4);
    WriteTable(dir.Path() / "out.txt", width, height);
    const std::string engineTiff = (dir.Path() / "engine.tif").string();
    const std::string raw = (dir.Path() / "img.kqr").string();
    {
        QuilvaneLibrary lib;
        ASSERT_EQ(lib.TiffInit(), 1);
        ASSERT_EQ(lib.TiffCreateFile((dir.Path() / "out.txt").c_str()), 1);
        ASSERT_EQ(lib.TiffAddTable((dir.Path() / "src.txt").c_str()), 0);
        ASSERT_EQ(lib.TiffOpenAllRasters(), 1);
        ASSERT_EQ(lib.TiffGetSamplesCount(), samples);
        ASSERT_EQ(lib.TiffCreateNewRaster(engineTiff.c_str(), width, height), 1);
        ASSERT_EQ(lib.TiffCreateTmpRaster(raw.c_str()), 1);
        for (int r = 0; r < height; ++r) {
            lib.TiffMakeNewLine(width);
            lib.TiffTransfomRow(0, r);
            ASSERT_EQ(lib.TiffDumpCurLineToTiff(r), 1);
            ASSERT_EQ(lib.TiffDumpCurLine(width), 1);
        }
        lib.TiffCloseNewRaster();
        ASSERT_EQ(lib.TiffCloseTmpRaster(), 0);
        lib.TiffCloseAllRasters();
        lib.TiffFree();
    }
    WriteFile(dir.Path() / "inparam.txt", "img.kqr\n" + std::to_string(samples) + "\n" +
                                              std::to_string(width) + "\n" + std::to_string(height) + "\n");
    const quilvane_test::ProgramResult run = RunProgram(LINDORRA_PATH, dir.Path());
    ASSERT_EQ(run.exitCode, 0) << run.out;

    const TiffContents fromEngine = ReadTiff(engineTiff);
    const TiffContents fromLindorra = ReadTiff(dir.Path() / "img.tif");
    ASSERT_TRUE(fromEngine.readable);
    ASSERT_TRUE(fromLindorra.readable);
    EXPECT_EQ(ListTags(dir.Path() / "img.tif"), ListTags(engineTiff));
    EXPECT_EQ(fromLindorra.width, fromEngine.width);
    EXPECT_EQ(fromLindorra.height, fromEngine.height);
    EXPECT_EQ(fromLindorra.samples, fromEngine.samples);
    EXPECT_EQ(fromLindorra.bits, fromEngine.bits);
    EXPECT_EQ(fromLindorra.photometric, fromEngine.photometric);
    EXPECT_EQ(fromLindorra.planar, fromEngine.planar);
    EXPECT_EQ(fromLindorra.compression, fromEngine.compression);
    EXPECT_EQ(fromLindorra.orientation, fromEngine.orientation);
    EXPECT_EQ(fromLindorra.pixels, fromEngine.pixels);
    // Same libtiff calls on both sides: tag types, strip layout and directory
    // place come out identical too, so the whole files are.
    EXPECT_TRUE(quilvane_test::ReadFile(dir.Path() / "img.tif") == quilvane_test::ReadFile(engineTiff));
    // The lines hold source pixels and white margins, not only the fill value.
    EXPECT_NE(fromLindorra.pixels.find_first_not_of('\xFF'), std::string::npos);
    EXPECT_NE(fromLindorra.pixels.find('\xFF'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Samples, EngineMatch, ::testing::Values(1, 3));

}  // namespace
