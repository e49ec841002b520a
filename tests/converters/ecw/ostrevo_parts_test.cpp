// Tests of ostrevo's pieces: the output name, the callbacks and the guards of
// the compression steps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "converters/ecw/compression_steps.h"
#include "converters/ecw/output_name.h"
#include "converters/ecw/raw_row_callbacks.h"
#include "jp2_test_support.h"

namespace quilvane::test {

using namespace quilvane::converters;

// Every ".kqr" is replaced wherever it occurs, directories included, and case-sensitively. The
// match is not only at the end: "x.kq.kqrr" becomes "x.kq.ecwr".
TEST(OutputName, ReplacesEveryRawExtension) {
    const struct {
        const char* raw;
        const char* image;
    } cases[] = {
        {"C:\\out\\img.kqr", "C:\\out\\img.ecw"},
        {"C:\\a.kqr\\img.kqr", "C:\\a.ecw\\img.ecw"},
        {"/data/a.kqr/img.kqr", "/data/a.ecw/img.ecw"},
        {"img.KQR", "img.KQR"},  // case-sensitive
        {"x.kqr.kqr", "x.ecw.ecw"},
        {"x.kq.kqrr", "x.kq.ecwr"},
        {".kqr", ".ecw"},
        {"img", "img"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeOutputName(c.raw), c.image) << c.raw;
}

namespace {

// A client describing rows of `width` pixels with `bands` samples each.
NCSEcwCompressClient RowClient(uint32_t width, uint32_t bands, uint32_t height, uint8_t* progress) {
    // Value-initialised, so every field not set here starts at zero.
    NCSEcwCompressClient client{};
    client.nInOutSizeX = width;
    client.nInOutSizeY = height;
    client.nInputBands = bands;
    client.pClientData = progress;
    return client;
}

// Reads one row through ReadRawRow from a file holding `bytes`.
struct RowRead {
    bool ok = false;
    std::vector<std::vector<float>> bands;
};

// ReadRawRow reads from whatever stream SetSourceStream installed, so the file is opened and
// installed first. The bands are prefilled with -1 so that samples left unwritten show up.
RowRead ReadRows(const std::string& bytes, uint32_t width, uint32_t bands, int rows) {
    TempDir dir;
    const std::string path = dir.File("rows.kqr");
    WriteFile(path, bytes);
    std::FILE* source = std::fopen(path.c_str(), "rb");
    SetSourceStream(source);
    NCSEcwCompressClient client = RowClient(width, bands, 1, nullptr);
    RowRead result;
    result.bands.assign(bands, std::vector<float>(width, -1.0f));
    std::vector<void*> pointers;
    for (auto& band : result.bands) pointers.push_back(band.data());
    // The row index r is passed along, and only the last call's answer is kept in ok.
    for (int r = 0; r < rows; ++r) result.ok = ReadRawRow(&client, r, pointers.data());
    // The source is cleared before fclose, so no closed stream stays installed.
    SetSourceStream(nullptr);
    std::fclose(source);
    return result;
}

}  // namespace

TEST(RawRowCallbacks, BandsTakeTheirSamplesAndLaterBandsRepeatTheFirst) {
    // Two pixels of four samples: bands 0-2 take samples 0-2, band 3 sample 0.
    const std::string row = {char(10), char(20), char(30), char(40), char(255), char(0), char(7), char(99)};
    // Two pixels of four bands make an eight-byte row, matching the eight bytes given.
    const RowRead read = ReadRows(row, 2, 4, 1);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.bands[0], (std::vector<float>{10.0f, 255.0f}));
    EXPECT_EQ(read.bands[1], (std::vector<float>{20.0f, 0.0f}));
    EXPECT_EQ(read.bands[2], (std::vector<float>{30.0f, 7.0f}));
    EXPECT_EQ(read.bands[3], (std::vector<float>{10.0f, 255.0f}));

    const RowRead grey = ReadRows(std::string{char(1), char(2), char(3)}, 3, 1, 1);
    ASSERT_TRUE(grey.ok);
    EXPECT_EQ(grey.bands[0], (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

TEST(RawRowCallbacks, ShortRowOrNoSourceIsRefused) {
    // Rows are width * bands = 6 bytes, so two whole rows need 12 bytes.
    EXPECT_FALSE(ReadRows(std::string(5, 'a'), 2, 3, 1).ok);   // 5 of 6 bytes
    EXPECT_TRUE(ReadRows(std::string(12, 'a'), 2, 3, 2).ok);   // two whole rows
    EXPECT_FALSE(ReadRows(std::string(11, 'a'), 2, 3, 2).ok);  // second row short

    float band[2];
    void* rows[] = {band};
    NCSEcwCompressClient client = RowClient(2, 1, 1, nullptr);
    // With no stream installed, and with a null client, ReadRawRow refuses; NeverCancel answers
    // false.
    SetSourceStream(nullptr);
    EXPECT_FALSE(ReadRawRow(&client, 0, rows));
    EXPECT_FALSE(ReadRawRow(nullptr, 0, rows));
    EXPECT_FALSE(NeverCancel(&client));
}

TEST(CompressionSteps, DefaultsAndGuards) {
    // Checks the defaults CreateCompressClient fills in before any open.
    NCSEcwCompressClient* client = CreateCompressClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->eCompressFormat, COMPRESS_UINT8);
    EXPECT_EQ(client->nBlockSizeX, 64u);
    EXPECT_EQ(client->nBlockSizeY, 64u);
    EXPECT_EQ(client->fTargetCompression, 10.0f);
    EXPECT_EQ(client->eCompressHint, 3);
    EXPECT_EQ(client->eCellSizeUnits, 1);
    EXPECT_EQ(client->fCellIncrementX, 1.0);
    EXPECT_EQ(client->fCellIncrementY, 1.0);
    EXPECT_STREQ(client->szDatum, "RAW");
    EXPECT_STREQ(client->szProjection, "RAW");
    EXPECT_STREQ(client->szOutputFilename, "");
    EXPECT_EQ(client->pFile, nullptr);

    // Without an attached file object the later steps refuse with 47.
    EXPECT_EQ(RunCompression(client), 47);
    EXPECT_EQ(CloseCompression(client), 47);
    EXPECT_EQ(RunCompression(nullptr), 47);
    EXPECT_EQ(CloseCompression(nullptr), 47);
    EXPECT_EQ(DestroyCompressClient(nullptr), 47);

    // A failed open attaches nothing; destroy still releases the record.
    TempDir dir;
    const std::string name = dir.File("missing/out.ecw");
    // snprintf cuts the path to fit the fixed-size name field.
    std::snprintf(client->szOutputFilename, sizeof client->szOutputFilename, "%s", name.c_str());
    client->nInOutSizeX = 4;
    client->nInOutSizeY = 4;
    client->nInputBands = 1;
    // The output directory does not exist, so Open fails and pFile stays null.
    EXPECT_NE(OpenCompression(client), NCS_SUCCESS);
    EXPECT_EQ(client->pFile, nullptr);
    EXPECT_EQ(DestroyCompressClient(client), NCS_SUCCESS);
}

TEST(CompressionSteps, DestroyClosesAnAttachedFile) {
    TempDir dir;
    NCSEcwCompressClient* client = CreateCompressClient();
    ASSERT_NE(client, nullptr);
    const std::string name = dir.File("out.ecw");
    std::snprintf(client->szOutputFilename, sizeof client->szOutputFilename, "%s", name.c_str());
    client->nInOutSizeX = 4;
    client->nInOutSizeY = 4;
    client->nInputBands = 1;
    ASSERT_EQ(OpenCompression(client), NCS_SUCCESS);
    // The input size is width * height * bands = 4 * 4 * 1 = 16 bytes.
    EXPECT_EQ(client->nInputSize, 16u);
    EXPECT_NE(client->pFile, nullptr);
    EXPECT_TRUE(Exists(name));
    EXPECT_EQ(DestroyCompressClient(client), NCS_SUCCESS);
    // The file existed after the open, and destroying the client removes it.
    EXPECT_FALSE(Exists(name));  // opened, never written: no empty image left
}

// The ratio is an integer division. For example, 1048576 input bytes over 100000 output bytes
// gives 10, so fActualCompression is 10.0f, not 10.48. Throughput is one megabyte over the seconds
// taken.
TEST(CompressionSteps, CloseRecordsSizesTimeRatioAndThroughput) {
    // 1024 x 1024 grey is exactly one megabyte of input.
    const uint32_t edge = 1024;
    const std::vector<uint8_t> picture = MakePicture(edge, edge, 1);
    TempDir dir;
    const std::string raw = dir.File("img.kqr");
    WriteFile(raw, std::string(picture.begin(), picture.end()));
    std::FILE* source = std::fopen(raw.c_str(), "rb");
    ASSERT_NE(source, nullptr);
    SetSourceStream(source);

    NCSEcwCompressClient* client = CreateCompressClient();
    ASSERT_NE(client, nullptr);
    const std::string name = dir.File("img.ecw");
    std::snprintf(client->szOutputFilename, sizeof client->szOutputFilename, "%s", name.c_str());
    client->nInOutSizeX = edge;
    client->nInOutSizeY = edge;
    client->nInputBands = 1;
    client->pReadCallback = &ReadRawRow;
    client->pCancelCallback = &NeverCancel;
    ASSERT_EQ(OpenCompression(client), NCS_SUCCESS);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(RunCompression(client), NCS_SUCCESS);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(CloseCompression(client), NCS_SUCCESS);
    SetSourceStream(nullptr);
    std::fclose(source);

    EXPECT_EQ(client->pFile, nullptr);
    EXPECT_EQ(client->nInputSize, uint64_t{edge} * edge);
    EXPECT_EQ(client->nOutputSize, FileSize(name));
    ASSERT_GT(client->nOutputSize, 0u);
    // Whole bytes divided as whole numbers, kept as a float.
    EXPECT_EQ(client->fActualCompression, static_cast<float>(client->nInputSize / client->nOutputSize));
    // Milliseconds taken to seconds, never below the floor, never beyond the call.
    EXPECT_GE(client->fCompressionSeconds, 0.0001);
    EXPECT_LE(client->fCompressionSeconds, wall + 0.001);
    // Whole megabytes (here one) per second.
    EXPECT_DOUBLE_EQ(client->fCompressionMBSec, 1.0 / client->fCompressionSeconds);
    EXPECT_EQ(DestroyCompressClient(client), NCS_SUCCESS);
    EXPECT_TRUE(DecodeJp2(name).ok);
}

TEST(CompressionSteps, InputSizeIsCountedBeyond32Bits) {
    // 70000 x 70000 grey is more than 2^32 bytes; opening allocates no pixels.
    TempDir dir;
    NCSEcwCompressClient* client = CreateCompressClient();
    ASSERT_NE(client, nullptr);
    const std::string name = dir.File("big.ecw");
    std::snprintf(client->szOutputFilename, sizeof client->szOutputFilename, "%s", name.c_str());
    client->nInOutSizeX = 70000;
    client->nInOutSizeY = 70000;
    client->nInputBands = 1;
    ASSERT_EQ(OpenCompression(client), NCS_SUCCESS);
    // 70000 * 70000 = 4900000000, which exceeds 2^32 (4294967296); a 32-bit product would wrap to
    // 605032704.
    EXPECT_EQ(client->nInputSize, uint64_t{4900000000});
    EXPECT_EQ(DestroyCompressClient(client), NCS_SUCCESS);
}

}  // namespace quilvane::test
