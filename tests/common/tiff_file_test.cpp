#include "common/tiff_file.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

int g_globalMessages = 0;

void CountGlobal(const char*, const char*, va_list) { ++g_globalMessages; }

// libtiff's complaints stay with the handle they concern: another handle
// does not see them, and the process-wide handlers are never reached.
TEST(TiffFile, KeepsLibtiffsErrorsPerHandle) {
    test::TempDir dir;
    const TIFFErrorHandler previousError = TIFFSetErrorHandler(CountGlobal);
    const TIFFErrorHandler previousWarning = TIFFSetWarningHandler(CountGlobal);
    g_globalMessages = 0;

    TiffFile good, bad;
    ASSERT_TRUE(good.Open(dir.File("good.tif"), "w").ok());
    ASSERT_TRUE(bad.Open(dir.File("bad.tif"), "w").ok());
    // A scanline before any size is set: libtiff refuses it with an error.
    std::vector<uint8_t> row(16);
    EXPECT_LT(TIFFWriteScanline(bad.Get(), row.data(), 0, 0), 0);
    EXPECT_EQ(bad.ErrorCount(), 1);
    EXPECT_FALSE(bad.LastError().empty());
    EXPECT_EQ(good.ErrorCount(), 0);
    EXPECT_EQ(good.LastError(), "");

    const Status missing = TiffFile().Open(dir.File("no/such/dir/x.tif"), "r");
    EXPECT_EQ(missing.code(), StatusCode::kNotFound);
    EXPECT_EQ(missing.message(), "No such file or directory");

    EXPECT_EQ(g_globalMessages, 0);
    TIFFSetErrorHandler(previousError);
    TIFFSetWarningHandler(previousWarning);
}

TEST(TiffFile, CloseIsIdempotentAndMovesKeepTheSink) {
    test::TempDir dir;
    TiffFile first;
    EXPECT_EQ(first.Close(), 0);  // nothing open
    ASSERT_TRUE(first.Open(dir.File("a.tif"), "w").ok());
    TiffFile moved(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    ASSERT_TRUE(moved.IsOpen());
    std::vector<uint8_t> row(16);
    EXPECT_LT(TIFFWriteScanline(moved.Get(), row.data(), 0, 0), 0);
    EXPECT_EQ(moved.ErrorCount(), 1);  // reported to the moved owner's sink
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_EQ(moved.Close(), 0);
    EXPECT_FALSE(moved.Flush());
}

// Assigning over an open handle closes it while its sink and its file are
// still there (ASan tells otherwise); the assigned one reads on.
TEST(TiffFile, AssigningOverAnOpenHandleClosesItFirst) {
    test::TempDir dir;
    for (const char* name : {"a.tif", "b.tif"}) {
        TiffFile out;
        ASSERT_TRUE(out.Open(dir.File(name), "w").ok());
        TIFFSetField(out.Get(), TIFFTAG_IMAGEWIDTH, 4u);
        TIFFSetField(out.Get(), TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(out.Get(), TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(out.Get(), TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(out.Get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        const uint8_t row[4] = {1, 2, 3, 4};
        ASSERT_EQ(TIFFWriteScanline(out.Get(), const_cast<uint8_t*>(row), 0, 0), 1);
        ASSERT_EQ(out.Close(), 0);
    }
    TiffFile a, b;
    ASSERT_TRUE(a.Open(dir.File("a.tif"), "r").ok());
    ASSERT_TRUE(b.Open(dir.File("b.tif"), "r").ok());
    a = std::move(b);
    EXPECT_FALSE(b.IsOpen());
    // A write handle assigned over may still report to its sink as it closes.
    TiffFile pending;
    ASSERT_TRUE(pending.Open(dir.File("c.tif"), "w").ok());
    pending = std::move(a);
    EXPECT_FALSE(a.IsOpen());
    uint8_t row[4] = {};
    ASSERT_EQ(TIFFReadScanline(pending.Get(), row, 0, 0), 1);
    EXPECT_EQ(row[3], 4);
}

}  // namespace
}  // namespace quilvane::test
