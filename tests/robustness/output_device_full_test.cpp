// The engine's outputs on a device that fills up, through the built library:
// /dev/full (every write fails) and a file-size limit (a small filesystem
// that fills after a few rows). Each write failure must come back as the
// documented result (0 from a row write or create, -1 from closing the raw row
// file or the dump), never as success, and the failed output's handle must be
// cleared so that a new output can be created: a TIFF at once after its failed
// row, a raw row file once closing it has reported the failure. One table for
// both outputs, both devices; a device this machine lacks is skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "support/grey_tiff_image.h"
#include "support/quilvane_loader.h"

namespace quilvane::test {
namespace {

// Caps the size of every file this process writes while it lives; a write
// beyond fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        ok_ = getrlimit(RLIMIT_FSIZE, &previous_) == 0;
        rlimit limit{bytes, previous_.rlim_max};
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Ok() const { return ok_; }

private:
    rlimit previous_{};
    sighandler_t previousHandler_;
    bool ok_ = false;
};

enum class Output { RawRowFile, Tiff };
enum class Device { DevFull, FileSizeLimit };

struct FullCase {
    const char* name;
    Output output;
    Device device;
    unsigned width;  // pixels per row
    int rows;
};

// Rows of 32 bytes stay in the stream buffer until closing; rows of 70000
// bytes go to the device at once.
const FullCase kCases[] = {
    {"raw_dev_full_small_rows", Output::RawRowFile, Device::DevFull, 32, 4},
    {"raw_dev_full_wide_rows", Output::RawRowFile, Device::DevFull, 70000, 2},
    {"raw_fills_up", Output::RawRowFile, Device::FileSizeLimit, 512, 64},
    {"tiff_dev_full", Output::Tiff, Device::DevFull, 32, 4},
    {"tiff_fills_up", Output::Tiff, Device::FileSizeLimit, 512, 64},
};

class OutputDeviceFull : public ::testing::TestWithParam<FullCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(quilvane::test::WriteFile(dir_.File("out.txt"), quilvane::test::TableAt(1000.0, 2000.0)));
        ASSERT_TRUE(quilvane::test::WriteFile(dir_.File("src.txt"), quilvane::test::TableAt(999.5, 2000.5)));
        auto image = quilvane::test::MakeGreyTiff(
            {32, 16, false, 4, 16}, [](uint32_t c, uint32_t r) { return static_cast<uint8_t>(c + r); });
        ASSERT_TRUE(quilvane::test::WriteFile(dir_.File("src.tif"), image.bytes.data(), image.bytes.size()));
        lib_ = std::make_unique<QuilvaneLibrary>();
        ASSERT_EQ(lib_->TiffInit(), 1);
        ASSERT_EQ(lib_->TiffCreateFile(dir_.File("out.txt").c_str()), 1);
        ASSERT_EQ(lib_->TiffAddTable(dir_.File("src.txt").c_str()), 0);
        ASSERT_EQ(lib_->TiffOpenAllRasters(), 1);
        ASSERT_EQ(lib_->TiffGetSamplesCount(), 1);
    }
    void TearDown() override {
        if (lib_) lib_->TiffFree();
    }

    void ComposeRow(unsigned width, int row) {
        EXPECT_EQ(lib_->TiffMakeNewLine(width), -1);
        lib_->TiffTransfomRow(0, row);
    }

    TempDir dir_;
    std::unique_ptr<QuilvaneLibrary> lib_;
};

TEST_P(OutputDeviceFull, WriteFailureIsReportedAndTheOutputCanBeMadeAgain) {
    const FullCase& c = GetParam();
    std::string target = dir_.File(c.output == Output::Tiff ? "full.tif" : "full.kqr");
    std::unique_ptr<FileSizeLimit> limit;
    if (c.device == Device::DevFull) {
        if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
        ASSERT_EQ(symlink("/dev/full", target.c_str()), 0);
    } else {
        limit = std::make_unique<FileSizeLimit>(16 * 1024);
        if (!limit->Ok()) GTEST_SKIP() << "cannot limit the file size here";
    }

    bool reported = false;
    if (c.output == Output::RawRowFile) {
        ASSERT_EQ(lib_->TiffCreateTmpRaster(target.c_str()), 1);
        for (int row = 0; row < c.rows; ++row) {
            ComposeRow(c.width, row);
            int r = lib_->TiffDumpCurLine(static_cast<int>(c.width));
            ASSERT_TRUE(r == 0 || r == 1);
            reported = reported || r == 0;
        }
        int closed = lib_->TiffCloseTmpRaster();
        EXPECT_TRUE(closed == 0 || closed == -1);
        reported = reported || closed == -1;
        EXPECT_TRUE(reported) << "rows lost on a full device were reported as written";
    } else {
        int created = lib_->TiffCreateNewRaster(target.c_str(), static_cast<int>(c.width), c.rows);
        ASSERT_TRUE(created == 0 || created == 1);
        reported = created == 0;
        bool failedRow = false;
        for (int row = 0; created == 1 && row < c.rows; ++row) {
            ComposeRow(c.width, row);
            int r = lib_->TiffDumpCurLineToTiff(row);
            ASSERT_TRUE(r == 0 || r == 1);
            // After a failed row the TIFF is closed: no later row is accepted.
            if (failedRow) {
                EXPECT_EQ(r, 0) << "row " << row << " written after a failed row";
            }
            failedRow = failedRow || r == 0;
        }
        reported = reported || failedRow;
        // Closing reports nothing, so the failure must have shown before.
        EXPECT_TRUE(reported) << "rows lost on a full device were reported as written";
        if (failedRow) {
            // The failed row closed the TIFF: another is accepted without TiffCloseNewRaster.
            EXPECT_EQ(lib_->TiffCreateNewRaster(dir_.File("next.tif").c_str(), 8, 1), 1);
        }
        lib_->TiffCloseNewRaster();
    }
    limit.reset();

    // The failed output left no handle behind: a new one is accepted and works.
    const std::string good = dir_.File(c.output == Output::Tiff ? "good.tif" : "good.kqr");
    ComposeRow(8, 0);
    if (c.output == Output::RawRowFile) {
        ASSERT_EQ(lib_->TiffCreateTmpRaster(good.c_str()), 1);
        EXPECT_EQ(lib_->TiffDumpCurLine(8), 1);
        EXPECT_EQ(lib_->TiffCloseTmpRaster(), 0);
        EXPECT_EQ(quilvane::test::ReadFile(good).size(), 8u);
    } else {
        ASSERT_EQ(lib_->TiffCreateNewRaster(good.c_str(), 8, 1), 1);
        EXPECT_EQ(lib_->TiffDumpCurLineToTiff(0), 1);
        lib_->TiffCloseNewRaster();
        EXPECT_GT(quilvane::test::ReadFile(good).size(), 8u);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, OutputDeviceFull, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FullCase>& info) { return info.param.name; });

TEST_F(OutputDeviceFull, CoefficientDumpOnAFullDeviceReturnsMinusOne) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    const std::string target = dir_.File("dump.txt");
    ASSERT_EQ(symlink("/dev/full", target.c_str()), 0);
    EXPECT_EQ(lib_->TiffDumpAll(target.c_str()), -1);
    EXPECT_EQ(lib_->TiffDumpAll(dir_.File("dump-good.txt").c_str()), 0);
}

}  // namespace
}  // namespace quilvane::test
