// Tests of our compression layer: images written through CNCSFile decode with
// OpenJPEG to what went in, and the callbacks are driven as callers rely on.
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "jp2_test_support.h"
#include "ncs_ecw/ncs_file.h"
#include "ncs_ecw/sample_conversion.h"
#include "ncs_ecw/tile_layout.h"
#include "ncs_util/ncs_file_size.h"
#include "ncs_util/ncs_memory.h"

namespace quilvane::test {

namespace {

// The suite runs once as it is and once with the high-throughput coder.
bool HighThroughputRun() {
    // Only the exact spellings "HT" and "ht" select the high-throughput run; an unset variable or
    // any other value, such as "Ht", gives the classic run.
    const char* coder = std::getenv("QUILVANE_JP2_CODER");
    return coder != nullptr && (std::string(coder) == "HT" || std::string(coder) == "ht");
}

// Feeds a picture held in memory to the layer and records how the callbacks
// were driven.
struct Feeder {
    // Interleaved bytes, pixel by pixel with bands samples each, in rows of width pixels. The
    // Feeder does not own them, so the vector must outlive the write.
    const std::vector<uint8_t>* picture = nullptr;
    uint32_t width = 0;
    uint32_t bands = 0;
    // Decides whether Read fills float rows or byte rows. WriteImage passes the same value to
    // MakeInfo, so the file info and the rows handed over always agree.
    NCSEcwCellType cellType = NCSCT_IEEE4;
    int64_t cancelBeforeLine = -1;  // cancel when this line would be read next
    int64_t failAtLine = -1;        // read callback answers false for this line

    // All three callbacks append to this one sequence, so the order test can see what came just
    // before each read.
    std::vector<char> events;  // 'c' cancel asked, 'r' read, 's' status
    std::vector<uint32_t> readLines;
    std::vector<uint32_t> statusLines;
    // Captured when the Feeder is built, which is on the test's own thread; each Guard compares
    // the callback's thread against it.
    std::thread::id callerThread = std::this_thread::get_id();
    bool wrongThread = false;
    bool overlapped = false;
    // Counts callbacks in progress. It is atomic so the count stays correct even if the layer
    // called back from several threads at once.
    std::atomic<int> inside{0};

    // Entered at the top of every callback. A nonzero count before the increment means another
    // callback had not yet returned. The destructor undoes the count on every return path,
    // including Read's early failure.
    struct Guard {
        Feeder& f;
        explicit Guard(Feeder& feeder) : f(feeder) {
            if (f.inside.fetch_add(1) != 0) f.overlapped = true;
            if (std::this_thread::get_id() != f.callerThread) f.wrongThread = true;
        }
        ~Guard() { f.inside.fetch_sub(1); }
    };

    // pClientData must point at a Feeder; MakeClient stores the address there.
    static Feeder& Of(NCSEcwCompressClient* client) { return *static_cast<Feeder*>(client->pClientData); }

    // The line is recorded before the failure check, so a refused line still counts as a read; the
    // cancel test relies on this when it expects failAtLine + 1 reads. Rows are deinterleaved: the
    // sample at x * bands + b goes to bandRows[b][x].
    static bool Read(NCSEcwCompressClient* client, uint32_t line, void** bandRows) {
        Feeder& f = Of(client);
        Guard guard(f);
        f.events.push_back('r');
        f.readLines.push_back(line);
        // Widening to int64_t keeps the unsigned line from ever equalling the -1 that means "never
        // fail".
        if (int64_t{line} == f.failAtLine) return false;
        const uint8_t* row = f.picture->data() + size_t{line} * f.width * f.bands;
        for (uint32_t b = 0; b < f.bands; ++b) {
            for (uint32_t x = 0; x < f.width; ++x) {
                const uint8_t sample = row[size_t{x} * f.bands + b];
                // Byte values 0 to 255 are whole numbers that a float holds exactly, so both cell
                // types carry the same samples.
                if (f.cellType == NCSCT_IEEE4) {
                    static_cast<float*>(bandRows[b])[x] = static_cast<float>(sample);
                } else {
                    static_cast<uint8_t*>(bandRows[b])[x] = sample;
                }
            }
        }
        return true;
    }
    static void Status(NCSEcwCompressClient* client, uint32_t line) {
        Feeder& f = Of(client);
        Guard guard(f);
        f.events.push_back('s');
        f.statusLines.push_back(line);
    }
    // The answer turns true once readLines holds exactly cancelBeforeLine entries, so the layer
    // must ask again before each read for the cancel to land on the intended line.
    static bool Cancel(NCSEcwCompressClient* client) {
        Feeder& f = Of(client);
        Guard guard(f);
        f.events.push_back('c');
        return f.cancelBeforeLine >= 0 && int64_t(f.readLines.size()) == f.cancelBeforeLine;
    }
};

struct Job {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bands = 1;
    NCSEcwCompressFormat format = COMPRESS_UINT8;
};

// Zero-filling leaves every field not set here at zero. The target of 10 matches nCompressionRate
// in MakeInfo, and the 64-sample blocks are what RoundTrip expects as log2 size 6. The client
// keeps a pointer to feeder, which must outlive Write.
NCSEcwCompressClient MakeClient(const Job& job, Feeder& feeder) {
    NCSEcwCompressClient client;
    std::memset(&client, 0, sizeof client);
    client.fTargetCompression = 10.0f;
    client.eCompressFormat = job.format;
    client.nBlockSizeX = 64;
    client.nBlockSizeY = 64;
    client.nInOutSizeX = job.width;
    client.nInOutSizeY = job.height;
    client.nInputBands = job.bands;
    client.pReadCallback = &Feeder::Read;
    client.pStatusCallback = &Feeder::Status;
    client.pCancelCallback = &Feeder::Cancel;
    client.pClientData = &feeder;
    return client;
}

// The colour space is RGB whenever the format is COMPRESS_RGB, whatever the band count. The datum
// and projection point at string literals.
NCSFileViewFileInfoEx MakeInfo(const Job& job, NCSEcwCellType cellType) {
    NCSFileViewFileInfoEx info;
    std::memset(&info, 0, sizeof info);
    info.nSizeX = job.width;
    info.nSizeY = job.height;
    info.nBands = static_cast<uint16_t>(job.bands);
    info.nCompressionRate = 10;
    info.eCellSizeUnits = NCSCSU_METERS;
    info.fCellIncrementX = 1.0;
    info.fCellIncrementY = 1.0;
    info.szDatum = "RAW";
    info.szProjection = "RAW";
    info.eColorSpace = job.format == COMPRESS_RGB ? NCSCS_RGB : NCSCS_GREYSCALE;
    info.eCellType = cellType;
    return info;
}

// Runs SetFileInfo, Open, SetCompressClient, Write and Close the way the
// converter does, and answers the code of Write (or of Open when it fails).
NCSError WriteImage(const std::string& path, const Job& job, Feeder& feeder, uint64_t* compressMs = nullptr) {
    // The client is a local whose address goes to SetCompressClient, so it has to outlive Write;
    // it does, because Close also runs inside this function.
    NCSEcwCompressClient client = MakeClient(job, feeder);
    CNCSFile file;
    // File info must come before Open; MisuseGivesErrorCodes shows that Open without it fails.
    file.SetFileInfo(MakeInfo(job, feeder.cellType));
    const NCSError opened = file.Open(path.c_str(), false, true);
    if (opened != NCS_SUCCESS) return opened;
    file.SetCompressClient(&client);
    // The statistic is read after Write and before Close.
    const NCSError written = file.Write().GetErrorNumber();
    if (compressMs != nullptr) file.GetStatistic(NCS_STAT_COMPRESS_TOTAL_MS, *compressMs);
    // Close runs even when Write failed; the failure tests expect no output file afterwards.
    // Write's error takes precedence over Close's.
    const NCSError closed = file.Close(true);
    return written != NCS_SUCCESS ? written : closed;
}

}  // namespace

struct RoundTripCase {
    const char* name;
    Job job;
    int colorSpace;  // expected OPJ_COLOR_SPACE of the decoded image (UNKNOWN: none written)
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodesToSameSizeAndBandsCloseToInput) {
    const Job& job = GetParam().job;
    TempDir dir;
    const std::string path = dir.File("image.ecw");
    const std::vector<uint8_t> picture = MakePicture(job.width, job.height, job.bands);
    Feeder feeder;
    feeder.picture = &picture;
    feeder.width = job.width;
    feeder.bands = job.bands;

    ASSERT_EQ(WriteImage(path, job, feeder), NCS_SUCCESS);
    const DecodedImage decoded = DecodeJp2(path);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, job.width);
    EXPECT_EQ(decoded.height, job.height);
    EXPECT_EQ(decoded.bands, job.bands);
    EXPECT_EQ(decoded.colorSpace, GetParam().colorSpace);
    // One quality layer, 64 x 64 code-blocks, the 9/7 wavelet, and the colour
    // transform only for three RGB bands.
    const CodingParams coding = ReadCodingParams(path);
    ASSERT_TRUE(coding.ok);
    EXPECT_EQ(coding.layers, 1u);
    EXPECT_EQ(coding.log2BlockWidth, 6u);
    EXPECT_EQ(coding.log2BlockHeight, 6u);
    EXPECT_EQ(coding.wavelet, 0u);
    // The 0x40 bit of the code-block style is expected set on the high-throughput run and clear
    // otherwise.
    EXPECT_EQ(coding.blockStyle & 0x40, HighThroughputRun() ? 0x40u : 0u);
    // A component transform is expected only for COMPRESS_RGB with exactly three bands; four_bands
    // and five_bands are RGB but get none.
    EXPECT_EQ(coding.mct, job.format == COMPRESS_RGB && job.bands == 3 ? 1u : 0u);
    // The writer must have used the same tile size that ChooseTileLayout picks for these
    // dimensions.
    EXPECT_EQ(coding.tileWidth, ChooseTileLayout(job.width, job.height, job.bands).tileSize);
    // Quality is checked only from 10000 pixels up. For example, 1100 x 600 is checked, while 64 x
    // 64 (4096 pixels) is skipped. The printed ratio is raw bytes over file size.
    if (uint64_t{job.width} * job.height >= 10000) {
        const double psnr = Psnr(decoded, picture);
        std::printf("%s: %ux%u x%u  PSNR %.2f dB  ratio %.2f\n", GetParam().name, job.width, job.height,
                    job.bands, psnr, double(picture.size()) / FileSize(path));
        EXPECT_GT(psnr, 30.0);
    }
}

// Expected colour spaces: grey for one band, sRGB only for three RGB bands, and unknown otherwise.
INSTANTIATE_TEST_SUITE_P(
    Layer, RoundTrip,
    testing::Values(
        // Several tiles across and two strips, with short edge tiles.
        RoundTripCase{"grey", {1100, 600, 1, COMPRESS_UINT8}, OPJ_CLRSPC_GRAY},
        RoundTripCase{"two_bands", {300, 200, 2, COMPRESS_RGB}, OPJ_CLRSPC_UNKNOWN},
        RoundTripCase{"rgb", {600, 530, 3, COMPRESS_RGB}, OPJ_CLRSPC_SRGB},
        RoundTripCase{"three_bands_no_rgb", {200, 150, 3, COMPRESS_MULTI}, OPJ_CLRSPC_UNKNOWN},
        RoundTripCase{"four_bands", {200, 150, 4, COMPRESS_RGB}, OPJ_CLRSPC_UNKNOWN},
        RoundTripCase{"five_bands", {64, 64, 5, COMPRESS_RGB}, OPJ_CLRSPC_UNKNOWN},
        // Degenerate shapes: one pixel, one column, one line, one pixel past a tile.
        RoundTripCase{"one_pixel", {1, 1, 1, COMPRESS_UINT8}, OPJ_CLRSPC_GRAY},
        RoundTripCase{"one_column", {1, 700, 3, COMPRESS_RGB}, OPJ_CLRSPC_SRGB},
        RoundTripCase{"one_line", {700, 1, 1, COMPRESS_UINT8}, OPJ_CLRSPC_GRAY},
        RoundTripCase{"tile_plus_one", {513, 513, 1, COMPRESS_UINT8}, OPJ_CLRSPC_GRAY}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// Both jobs must land within 10 percent of the target ratio of 10 set in MakeClient.
TEST(Layer, AchievedRatioIsNearTarget) {
    for (const Job& job : {Job{1100, 600, 1, COMPRESS_UINT8}, Job{600, 530, 3, COMPRESS_RGB}}) {
        TempDir dir;
        const std::string path = dir.File("ratio.ecw");
        const std::vector<uint8_t> picture = MakePicture(job.width, job.height, job.bands);
        Feeder feeder;
        feeder.picture = &picture;
        feeder.width = job.width;
        feeder.bands = job.bands;
        ASSERT_EQ(WriteImage(path, job, feeder), NCS_SUCCESS);
        const double ratio = double(picture.size()) / FileSize(path);
        EXPECT_GT(ratio, 9.0) << job.bands << " bands";
        EXPECT_LT(ratio, 11.0) << job.bands << " bands";
    }
}

TEST(Layer, FloatSamplesGiveTheSameFileAsBytes) {
    // OpenJPH 0.9 reads unset padding beside narrow code-blocks, so its files
    // can differ by a few bytes from run to run; the conversion checked here
    // comes before any coder.
    if (HighThroughputRun()) GTEST_SKIP() << "high-throughput files are not byte-for-byte repeatable";
    // Whole float values must convert to exactly the bytes they stand for.
    const Job job{700, 520, 3, COMPRESS_RGB};
    const std::vector<uint8_t> picture = MakePicture(job.width, job.height, job.bands);
    TempDir dir;
    std::string files[2];
    // The two writes differ only in the cell type, so any byte difference must come from
    // converting the samples.
    const NCSEcwCellType types[2] = {NCSCT_UINT8, NCSCT_IEEE4};
    for (int i = 0; i < 2; ++i) {
        Feeder feeder;
        feeder.picture = &picture;
        feeder.width = job.width;
        feeder.bands = job.bands;
        feeder.cellType = types[i];
        const std::string path = dir.File("cell" + std::to_string(i) + ".ecw");
        ASSERT_EQ(WriteImage(path, job, feeder), NCS_SUCCESS);
        files[i] = ReadFile(path);
    }
    // This rules out a pass where both reads came back empty.
    EXPECT_FALSE(files[0].empty());
    EXPECT_TRUE(files[0] == files[1]);
}

// Rounds to nearest (127.4 → 127, 127.6 → 128), clamps to 0 and 255, sends NaN to 0 and +infinity
// to 255.
TEST(Layer, FloatToSampleRoundsAndClamps) {
    const struct {
        float in;
        uint8_t out;
    } cases[] = {{0.0f, 0},
                 {1.0f, 1},
                 {254.0f, 254},
                 {255.0f, 255},
                 {127.4f, 127},
                 {127.6f, 128},
                 {-3.0f, 0},
                 {300.0f, 255},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 255}};
    for (const auto& c : cases) EXPECT_EQ(FloatToSample(c.in), c.out) << c.in;
}

TEST(Layer, CallbacksAreDrivenInOrderOneAtATimeOnTheCallingThread) {
    const Job job{300, 1100, 1, COMPRESS_UINT8};  // three strips
    const std::vector<uint8_t> picture = MakePicture(job.width, job.height, job.bands);
    Feeder feeder;
    feeder.picture = &picture;
    feeder.width = job.width;
    feeder.bands = job.bands;
    TempDir dir;
    // Starts at the maximum, so the check at the end shows that GetStatistic actually stored a
    // value.
    uint64_t compressMs = std::numeric_limits<uint64_t>::max();
    ASSERT_EQ(WriteImage(dir.File("order.ecw"), job, feeder, &compressMs), NCS_SUCCESS);

    EXPECT_FALSE(feeder.wrongThread);
    EXPECT_FALSE(feeder.overlapped);
    // Exactly one read and one status report per line, in order 0 to height - 1.
    ASSERT_EQ(feeder.readLines.size(), job.height);
    ASSERT_EQ(feeder.statusLines.size(), job.height);
    for (uint32_t i = 0; i < job.height; ++i) {
        EXPECT_EQ(feeder.readLines[i], i);
        EXPECT_EQ(feeder.statusLines[i], i);
    }
    // Every read is preceded by a cancel question, and a line is reported only
    // after it has been read.
    uint32_t reads = 0, statuses = 0;
    // The status for a line can only be counted while statuses is still below reads; a report
    // before its line was read would fail this check.
    for (size_t i = 0; i < feeder.events.size(); ++i) {
        if (feeder.events[i] == 'r') {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(feeder.events[i - 1], 'c');
            ++reads;
        } else if (feeder.events[i] == 's') {
            EXPECT_LT(statuses, reads);
            ++statuses;
        }
    }
    EXPECT_NE(compressMs, std::numeric_limits<uint64_t>::max());
}

TEST(Layer, CancelOrFailedReadStopsTheWriteAndLeavesNoFile) {
    const struct {
        const char* name;
        int64_t cancelBeforeLine;
        int64_t failAtLine;
        NCSError expected;
    } cases[] = {
        {"cancel at start", 0, -1, NCS_USER_CANCELLED},
        {"cancel in second strip", 600, -1, NCS_USER_CANCELLED},
        {"read fails in first strip", -1, 10, NCS_READ_CALLBACK_FAILED},
        {"read fails on last line", -1, 699, NCS_READ_CALLBACK_FAILED},
    };
    const Job job{200, 700, 3, COMPRESS_RGB};
    const std::vector<uint8_t> picture = MakePicture(job.width, job.height, job.bands);
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File("stopped.ecw");
        Feeder feeder;
        feeder.picture = &picture;
        feeder.width = job.width;
        feeder.bands = job.bands;
        feeder.cancelBeforeLine = c.cancelBeforeLine;
        feeder.failAtLine = c.failAtLine;
        EXPECT_EQ(WriteImage(path, job, feeder), c.expected) << c.name;
        // Checked after WriteImage, which has already called Close.
        EXPECT_FALSE(Exists(path)) << c.name;
        // Cancelling before line N gives N reads. Failing at line L gives L + 1, because the
        // refused line is recorded; failing at 699 means all 700 lines were read, yet no file is
        // left.
        const size_t expectedReads =
            c.cancelBeforeLine >= 0 ? size_t(c.cancelBeforeLine) : size_t(c.failAtLine + 1);
        EXPECT_EQ(feeder.readLines.size(), expectedReads) << c.name;
    }
}

// In every case Open fails, no file appears, Write fails too, and Close still succeeds. Casting -5
// to uint32_t gives 4294967291.
TEST(Layer, OpenRefusesUnusableImagesAndUncreatableFiles) {
    const struct {
        const char* name;
        uint32_t width, height, bands;
        NCSEcwCellType cellType;
        bool missingDirectory;
    } cases[] = {
        {"zero width", 0, 10, 1, NCSCT_UINT8, false},
        {"zero height", 10, 0, 1, NCSCT_UINT8, false},
        {"zero bands", 10, 10, 0, NCSCT_UINT8, false},
        {"negative width", static_cast<uint32_t>(-5), 10, 1, NCSCT_IEEE4, false},
        {"negative height", 10, static_cast<uint32_t>(-1), 3, NCSCT_IEEE4, false},
        {"strip too large", 2000000000, 10, 3, NCSCT_IEEE4, false},
        {"unknown cell type", 10, 10, 1, static_cast<NCSEcwCellType>(5), false},
        {"missing directory", 10, 10, 1, NCSCT_IEEE4, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = c.missingDirectory ? dir.File("no/such/dir/out.ecw") : dir.File("out.ecw");
        CNCSFile file;
        // Only the size and cell type vary between cases; the format is always COMPRESS_UINT8.
        NCSFileViewFileInfoEx info = MakeInfo(Job{c.width, c.height, c.bands, COMPRESS_UINT8}, c.cellType);
        file.SetFileInfo(info);
        EXPECT_NE(file.Open(path.c_str(), false, true), NCS_SUCCESS) << c.name;
        EXPECT_FALSE(Exists(path)) << c.name;
        EXPECT_NE(file.Write().GetErrorNumber(), NCS_SUCCESS) << c.name;
        EXPECT_EQ(file.Close(true), NCS_SUCCESS) << c.name;
    }
}

TEST(Layer, OpenAcceptsLargeImagesThatFitSmallerTiles) {
    // Too many 1024 tiles for quick reading, but 2048 tiles would need strips
    // beyond the memory bound: the smaller tiles must be taken, not a refusal.
    const struct {
        uint32_t width, height, bands;
    } cases[] = {{90000, 20000, 3}, {300000, 6000, 1}, {20000, 90000, 3}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File("large.ecw");
        CNCSFile file;
        file.SetFileInfo(MakeInfo(Job{c.width, c.height, c.bands, COMPRESS_RGB}, NCSCT_IEEE4));
        EXPECT_EQ(file.Open(path.c_str(), false, true), NCS_SUCCESS) << c.width << "x" << c.height;
        EXPECT_EQ(file.Close(true), NCS_SUCCESS);
    }
}

TEST(Layer, MisuseGivesErrorCodes) {
    TempDir dir;
    const Job job{40, 30, 1, COMPRESS_UINT8};
    const std::vector<uint8_t> picture = MakePicture(job.width, job.height, job.bands);
    Feeder feeder;
    feeder.picture = &picture;
    feeder.width = job.width;
    feeder.bands = job.bands;
    feeder.cellType = NCSCT_UINT8;

    {  // Open before any file info, and opening for reading.
        CNCSFile file;
        // This first Open comes before any SetFileInfo, so it must fail.
        EXPECT_NE(file.Open(dir.File("a.ecw").c_str(), false, true), NCS_SUCCESS);
        file.SetFileInfo(MakeInfo(job, NCSCT_UINT8));
        EXPECT_EQ(file.Open(dir.File("a.ecw").c_str(), false, false), NCS_NOT_SUPPORTED);
        EXPECT_EQ(file.SetCompressClient(nullptr).GetErrorNumber(), NCS_INVALID_PARAMETER);
    }
    {  // A client whose band count disagrees with the file info.
        CNCSFile file;
        file.SetFileInfo(MakeInfo(job, NCSCT_UINT8));
        ASSERT_EQ(file.Open(dir.File("b.ecw").c_str(), false, true), NCS_SUCCESS);
        // The client claims three bands against the file's one, so Write refuses before any read,
        // and the file that Open created is removed.
        NCSEcwCompressClient client = MakeClient(Job{40, 30, 3, COMPRESS_RGB}, feeder);
        file.SetCompressClient(&client);
        EXPECT_EQ(file.Write().GetErrorNumber(), NCS_INVALID_COMPRESS_SETTINGS);
        EXPECT_TRUE(feeder.readLines.empty());
        EXPECT_FALSE(Exists(dir.File("b.ecw")));
    }
    {  // Write without a client, then a second Write after a good one.
        CNCSFile file;
        file.SetFileInfo(MakeInfo(job, NCSCT_UINT8));
        ASSERT_EQ(file.Open(dir.File("c.ecw").c_str(), false, true), NCS_SUCCESS);
        // Write without a client fails, but the same object can then be opened again under another
        // path.
        EXPECT_EQ(file.Write().GetErrorNumber(), NCS_INVALID_PARAMETER);

        ASSERT_EQ(file.Open(dir.File("d.ecw").c_str(), false, true), NCS_SUCCESS);
        NCSEcwCompressClient client = MakeClient(job, feeder);
        file.SetCompressClient(&client);
        EXPECT_EQ(file.Write().GetErrorNumber(), NCS_SUCCESS);
        // A second Write is refused with its own code, and a second Close is harmless; the file
        // still decodes afterwards.
        EXPECT_EQ(file.Write().GetErrorNumber(), NCS_ALREADY_WRITTEN);
        EXPECT_EQ(file.Close(true), NCS_SUCCESS);
        EXPECT_EQ(file.Close(true), NCS_SUCCESS);
        EXPECT_TRUE(DecodeJp2(dir.File("d.ecw")).ok);
    }
    {  // Destroyed while open and unwritten: nothing half-made stays behind.
        // Allocated on the heap so that destruction happens at a known point, before the check.
        auto* file = new CNCSFile;
        file->SetFileInfo(MakeInfo(job, NCSCT_UINT8));
        ASSERT_EQ(file->Open(dir.File("e.ecw").c_str(), false, true), NCS_SUCCESS);
        delete file;
        EXPECT_FALSE(Exists(dir.File("e.ecw")));
    }
}

TEST(Layer, UtilityFunctions) {
    // The second argument asks for zeroed memory, which the memcmp confirms; NCSFree accepts a
    // null pointer.
    void* block = NCSMalloc(64, true);
    ASSERT_NE(block, nullptr);
    const std::vector<char> zeros(64, 0);
    EXPECT_EQ(std::memcmp(block, zeros.data(), 64), 0);
    NCSFree(block);
    NCSFree(nullptr);

    TempDir dir;
    WriteFile(dir.File("five"), "12345");
    EXPECT_EQ(NCSFileSizeBytes(dir.File("five").c_str()), 5);
    // NCSFileSizeBytes gives -1 for a missing file, a directory and a null path.
    EXPECT_EQ(NCSFileSizeBytes(dir.File("missing").c_str()), -1);
    EXPECT_EQ(NCSFileSizeBytes(dir.Path().c_str()), -1);
    EXPECT_EQ(NCSFileSizeBytes(nullptr), -1);
}

// Tiles are 512 up to 20000 x 20000, then 1024, then 2048, unless bigger tiles would break the
// strip bound.
TEST(TileLayoutChoice, KeepsTileCountsReadable) {
    const struct {
        uint32_t width, height, bands, tile;
    } cases[] = {
        {1, 1, 3, 512},
        {700, 1, 3, 512},
        {10000, 10000, 3, 512},
        {20000, 20000, 3, 512},
        {20481, 20000, 3, 1024},
        {40000, 40000, 3, 1024},
        {80000, 80000, 3, 2048},
        {80000, 80000, 1, 2048},
        // Larger tiles would need strip buffers beyond the memory bound.
        {90000, 20000, 3, 1024},
        {300000, 6000, 1, 1024},
        {100000, 100000, 3, 1024},
    };
    for (const auto& c : cases) {
        const TileLayout layout = ChooseTileLayout(c.width, c.height, c.bands);
        EXPECT_EQ(layout.tileSize, c.tile) << c.width << "x" << c.height << " x" << c.bands;
        // The strip bound: 2 * width * min(tile, height) * bands. For example, 700 x 1 with three
        // bands gives 2 * 700 * 1 * 3 = 4200 bytes.
        EXPECT_LE(2 * uint64_t{c.width} * std::min(layout.tileSize, c.height) * c.bands, kMaxStripBytes);
        // The tiles across and down must cover the whole image.
        EXPECT_GE(uint64_t{layout.tilesAcross} * layout.tileSize, c.width);
        EXPECT_GE(uint64_t{layout.tilesDown} * layout.tileSize, c.height);
    }
    EXPECT_LE(ChooseTileLayout(40000, 40000, 3).TileCount(), kPreferredMaxTiles);
    // Far beyond the preferred count, the codec's hard limit still holds.
    EXPECT_LE(ChooseTileLayout(2147483647u, 2147483647u, 3).TileCount(), kCodecMaxTiles);
    // With 512 tiles, strip 2 of 1100 rows covers rows 1024 to 1099, which is 1100 - 1024 = 76
    // rows.
    EXPECT_EQ(ChooseTileLayout(700, 1100, 1).StripHeight(2, 1100), 76u);
}

}  // namespace quilvane::test
