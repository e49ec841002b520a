// Tests of the pieces around the high-throughput coder that need no OpenJPH:
// the coder setting, the tile geometry, the quantisation steering, the code-
// stream marker handling and the JP2 boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "jp2_test_support.h"
#include "ncs_ecw/block_coder.h"
#include "ncs_ecw/codestream_markers.h"
#include "ncs_ecw/ht_geometry.h"
#include "ncs_ecw/jp2_boxes.h"
#include "ncs_ecw/ncs_file.h"
#include "ncs_ecw/quantisation_steering.h"

namespace quilvane::test {

// ChooseBlockCoder takes the setting's value and whether the high-throughput coder is built in.
// Unset or empty means Classic; "classic" and "ht" are accepted in lower case too, and CLASSIC
// stays available without the built coder. Anything else, " HT" and "HTJ2K" included, is refused,
// and HT without the coder is refused too. A refusal falls back to Classic with an error naming
// QUILVANE_JP2_CODER.
TEST(BlockCoderSetting, ReadLikeAConfigurationOption) {
    const struct {
        const char* value;
        bool built;
        bool ok;
        BlockCoder coder;
        const char* errorPart;
    } cases[] = {
        {nullptr, true, true, BlockCoder::Classic, ""},
        {"", true, true, BlockCoder::Classic, ""},
        {"CLASSIC", true, true, BlockCoder::Classic, ""},
        {"classic", false, true, BlockCoder::Classic, ""},
        {"HT", true, true, BlockCoder::HighThroughput, ""},
        {"ht", true, true, BlockCoder::HighThroughput, ""},
        {"Ht", true, true, BlockCoder::HighThroughput, ""},
        {"HT", false, false, BlockCoder::Classic, "not available in this build"},
        {"HTJ2K", true, false, BlockCoder::Classic, "'HTJ2K' is not a block coder"},
        {" HT", true, false, BlockCoder::Classic, "is not a block coder"},
        {"H", true, false, BlockCoder::Classic, "is not a block coder"},
        {"YES", true, false, BlockCoder::Classic, "is not a block coder"},
    };
    for (const auto& c : cases) {
        const std::string label =
            std::string(c.value ? c.value : "(unset)") + (c.built ? " built" : " absent");
        const BlockCoderChoice choice = ChooseBlockCoder(c.value, c.built);
        EXPECT_EQ(choice.ok, c.ok) << label;
        EXPECT_EQ(choice.coder, c.coder) << label;
        // For accepted cases errorPart is empty, and finding an empty string always gives 0, so in
        // effect only the refusals' texts are checked.
        EXPECT_NE(choice.error.find(c.errorPart), std::string::npos) << label << ": " << choice.error;
        if (!c.ok) {
            EXPECT_NE(choice.error.find("QUILVANE_JP2_CODER"), std::string::npos) << label;
        }
    }
}

TEST(HtGeometry, NoTileRowIsCodedWithATwoRowLevel) {
    // Two-row levels are what OpenJPH 0.9 garbles; every height must avoid
    // them, whether by lower tiles or by fewer levels.
    for (uint32_t height = 1; height <= 3000; ++height) {
        // Every height from 1 to 3000 at width 700 with three bands.
        const HtGeometry g = ChooseHtGeometry(700, height, 3);
        // tilesDown rows of tileHeight must cover the height and one row fewer must not, so
        // tilesDown is the height over tileHeight, rounded up.
        ASSERT_GE(uint64_t{g.tilesDown} * g.tileHeight, height);
        ASSERT_LT(uint64_t{g.tilesDown - 1} * g.tileHeight, height);
        // For example, height 530 with tiles of 480 leaves a last row of 50 lines.
        const uint32_t lastRow = height - (g.tilesDown - 1) * g.tileHeight;
        EXPECT_FALSE(HasTwoRowLevel(lastRow, g.decompositions)) << height;
        // A full-height tile row exists only when there is more than one row.
        if (g.tilesDown > 1) {
            EXPECT_FALSE(HasTwoRowLevel(g.tileHeight, g.decompositions)) << height;
        }
        EXPECT_EQ(g.tileWidth, 512u);
    }
}

TEST(HtGeometry, FollowsTheClassicTilingWhereItCan) {
    const struct {
        uint32_t width, height;
        uint32_t tileHeight, tilesDown, decompositions;
    } cases[] = {
        {10000, 10000, 512, 20, 5},  // last row 272 lines: as classic
        {700, 513, 512, 2, 5},       // a last row of one line is coded correctly
        {700, 530, 480, 2, 5},       // 18 lines would be garbled: 480 + 50
        {700, 1024 + 20, 480, 3, 5},
        // Images lower than a tile get fewer levels where they would need one.
        {700, 33, 512, 1, 5},
        {700, 32, 512, 1, 4},
        {700, 17, 512, 1, 4},
        {700, 16, 512, 1, 3},
        {700, 3, 512, 1, 1},
        {700, 2, 512, 1, 0},
        {700, 1, 512, 1, 5},
        {40000, 39 * 1024 + 16, 992, 41, 5},  // large images keep their larger tiles
    };
    // Traced: 10000 rows give 19 rows of 512 and a last of 272; at 530, tiles of 512 would leave
    // 18 lines, so 480 is used; 1044 gives 480 + 480 + 84; 39952 gives 40 rows of 992 and a last
    // of 272. Below a tile, levels drop only where needed: 16 rows get 3, 2 rows get 0, one line
    // keeps 5.
    for (const auto& c : cases) {
        const HtGeometry g = ChooseHtGeometry(c.width, c.height, 3);
        EXPECT_EQ(g.tileHeight, c.tileHeight) << c.width << "x" << c.height;
        EXPECT_EQ(g.tilesDown, c.tilesDown) << c.width << "x" << c.height;
        EXPECT_EQ(g.decompositions, c.decompositions) << c.width << "x" << c.height;
    }
}

namespace {

// A stand-in for the coder: the bytes a strip gives at a step, shaped like
// real coders (more bytes at finer steps, the slope changing with the step).
using StripModel = std::function<double(uint32_t strip, double step)>;

// What one simulated run produced: the bytes accepted in all, the most attempts any strip took,
// the attempts over all strips, and each strip's accepted step.
struct SteeringRun {
    uint64_t written = 0;
    int maxAttempts = 0;
    int totalAttempts = 0;
    std::vector<double> steps;  // accepted step per strip
};

// Drives QuantisationSteering as the coder would: BeginStrip for each strip, then attempts at
// Step() until Report accepts one. The model gives the bytes. An attempt above AbandonAbove is cut
// to half its pixels and half its bytes, and such a short attempt must never be accepted.
SteeringRun Steer(uint64_t budget, const std::vector<uint64_t>& stripPixels, const StripModel& model) {
    uint64_t total = 0;
    for (uint64_t p : stripPixels) total += p;
    QuantisationSteering steering(budget, total, 0.015, QuantisationSteering::Limits());
    SteeringRun run;
    for (uint32_t s = 0; s < stripPixels.size(); ++s) {
        steering.BeginStrip(stripPixels[s]);
        for (;;) {
            // At least one byte per attempt, so a model near zero still reports something.
            const double full = std::max(1.0, model(s, steering.Step()));
            uint64_t bytes = static_cast<uint64_t>(full);
            uint64_t coded = stripPixels[s];
            // The coder stops once it has passed the abandon mark, half way.
            if (bytes > steering.AbandonAbove()) {
                coded = stripPixels[s] / 2;
                bytes = bytes / 2;
            }
            ++run.totalAttempts;
            if (steering.Report(bytes, coded) == QuantisationSteering::Verdict::Accept) {
                EXPECT_EQ(coded, stripPixels[s]) << "an abandoned attempt was accepted";
                run.steps.push_back(steering.Step());
                break;
            }
        }
        // Attempts() is read after acceptance, so it counts all of that strip's tries.
        run.maxAttempts = std::max(run.maxAttempts, steering.Attempts());
    }
    run.written = steering.WrittenBytes();
    return run;
}

// Bytes per pixel of content `busy` (1: typical) at `step`: steep at coarse
// steps, flatter at fine ones.
double Density(double busy, double step) { return busy * 0.03 / std::pow(step, 0.9) * (1.0 + 0.004 / step); }

}  // namespace

// The budget is a tenth of the raw size at 3 bytes per pixel: 20 strips of 5,120,000 pixels give
// 307,200,000 raw bytes and a budget of 30,720,000. Through Density, a typical strip at step 1
// gives 0.03 × 1.004, about 0.0301 bytes per pixel.
TEST(QuantisationSteering, MeetsTheBudgetOverManyKindsOfImage) {
    const uint64_t strip = 10000 * 512;
    const struct {
        const char* name;
        std::vector<uint64_t> strips;
        StripModel model;
    } cases[] = {
        {"uniform", std::vector<uint64_t>(20, strip),
         [&](uint32_t, double q) { return strip * Density(1, q); }},
        {"busier downwards", std::vector<uint64_t>(20, strip),
         [&](uint32_t s, double q) { return strip * Density(0.3 + 0.2 * s, q); }},
        {"alternating", std::vector<uint64_t>(20, strip),
         [&](uint32_t s, double q) { return strip * Density(s % 2 ? 3.0 : 0.4, q); }},
        {"empty top half", std::vector<uint64_t>(20, strip),
         [&](uint32_t s, double q) { return s < 10 ? 200.0 : strip * Density(1, q); }},
        {"single strip", {strip}, [&](uint32_t, double q) { return strip * Density(2, q); }},
        {"tiny last strip",
         {strip, 10000 * 8},
         [&](uint32_t s, double q) { return (s == 0 ? strip : 80000) * Density(1, q); }},
        {"first strip far off", std::vector<uint64_t>(5, strip),
         [&](uint32_t, double q) { return strip * Density(3, q); }},
        {"steep", std::vector<uint64_t>(10, strip),
         [&](uint32_t, double q) { return strip * 0.00002 / std::pow(q, 2.5); }},
    };
    for (const auto& c : cases) {
        uint64_t raw = 0;
        for (uint64_t p : c.strips) raw += p * 3;
        const uint64_t budget = raw / 10;
        const SteeringRun run = Steer(budget, c.strips, c.model);
        // Written bytes within 3% of the budget, each strip within Limits().maxAttempts, and about
        // two tries per strip overall: at most 43 for 20 strips.
        EXPECT_NEAR(double(run.written) / double(budget), 1.0, 0.03) << c.name;
        EXPECT_LE(run.maxAttempts, QuantisationSteering::Limits().maxAttempts) << c.name;
        EXPECT_LE(run.totalAttempts, int(c.strips.size()) * 2 + 3) << c.name;
    }
}

TEST(QuantisationSteering, KeepsTheStepSteadyOverSimilarStrips) {
    const uint64_t strip = 10000 * 512;
    const SteeringRun run =
        Steer(uint64_t{20} * strip * 3 / 10, std::vector<uint64_t>(20, strip),
              [&](uint32_t s, double q) { return strip * Density(1.0 + 0.05 * (s % 3), q); });
    // The first strip's step is left out; the steps of the rest must stay within a factor of 1.25.
    const auto [low, high] = std::minmax_element(run.steps.begin() + 1, run.steps.end());
    EXPECT_LT(*high / *low, 1.25);
}

TEST(QuantisationSteering, LimitsThatCannotBeMetEndAtTheStepRange) {
    const uint64_t strip = 1000 * 512;
    // Nothing to code: the finest step, once per strip, far under budget.
    SteeringRun run =
        Steer(strip * 3 / 10 * 4, std::vector<uint64_t>(4, strip), [](uint32_t, double) { return 100.0; });
    // A model fixed at 100 bytes per strip: each strip ends at minStep, 400 bytes in all.
    EXPECT_EQ(run.steps.back(), QuantisationSteering::Limits().minStep);
    EXPECT_LT(run.written, 1000u);
    // Pure noise at an impossible ratio: the coarsest step.
    run = Steer(1000, {strip}, [&](uint32_t, double q) { return strip * 0.2 / std::pow(q, 0.2); });
    EXPECT_EQ(run.steps.back(), QuantisationSteering::Limits().maxStep);
    // No limit at all: one attempt per strip at the finest step.
    run =
        Steer(0, std::vector<uint64_t>(3, strip), [&](uint32_t, double q) { return strip * Density(1, q); });
    // A budget of 0 sets no limit: each strip is accepted at its first try.
    EXPECT_EQ(run.totalAttempts, 3);
    EXPECT_EQ(run.steps.back(), QuantisationSteering::Limits().minStep);
}

namespace {

// A marker segment: the marker, then a length counting itself and the parameters, then the
// parameters; Seg(kQCD, {9}) is 5 bytes with a length of 3.
std::vector<uint8_t> Seg(uint16_t marker, std::vector<uint8_t> params) {
    std::vector<uint8_t> out;
    j2k::Put16(out, marker);
    j2k::Put16(out, static_cast<uint32_t>(params.size() + 2));
    out.insert(out.end(), params.begin(), params.end());
    return out;
}

// A 12-byte tile-part header: the marker, its own length 10, the tile index, the tile-part's whole
// length, then the part index and the part count.
std::vector<uint8_t> Sot(uint16_t tile, uint32_t length, uint8_t part, uint8_t parts) {
    std::vector<uint8_t> out;
    j2k::Put16(out, j2k::kSOT);
    j2k::Put16(out, 10);
    j2k::Put16(out, tile);
    j2k::Put32(out, length);
    out.push_back(part);
    out.push_back(parts);
    return out;
}

// SOC, a COD and a QCD, then two tile-parts of tile 0 (the second one with
// length 0, running to EOC), then EOC.
std::vector<uint8_t> SampleStream() {
    std::vector<uint8_t> s;
    j2k::Put16(s, j2k::kSOC);
    for (auto seg : {Seg(j2k::kCOD, {1, 2, 3}), Seg(j2k::kQCD, {9})})
        s.insert(s.end(), seg.begin(), seg.end());
    // Placed in the first tile-part's header; parsed, it is that part's single header entry.
    const std::vector<uint8_t> plt = Seg(0xFF58, {0, 5});
    // The length counts from the start of this header: 12 for it, 6 for the segment, 2 for the
    // marker before the data and 3 data bytes, 23 in all.
    auto first = Sot(0, 12 + uint32_t(plt.size()) + 2 + 3, 0, 2);
    first.insert(first.end(), plt.begin(), plt.end());
    // A two-byte marker, then the three bytes the parser must give as this part's data.
    for (uint8_t b : {0xFF, 0x93, 0xAA, 0xBB, 0xCC}) first.push_back(b);
    s.insert(s.end(), first.begin(), first.end());
    // Length 0: the part runs to the end marker, so its data is the single byte 0x11.
    auto second = Sot(0, 0, 1, 2);
    for (uint8_t b : {0xFF, 0x93, 0x11}) second.push_back(b);
    s.insert(s.end(), second.begin(), second.end());
    j2k::Put16(s, j2k::kEOC);
    return s;
}

}  // namespace

TEST(CodestreamMarkers, ParsesTileParts) {
    const std::vector<uint8_t> stream = SampleStream();
    j2k::Codestream parsed;
    std::string error;
    ASSERT_TRUE(j2k::ParseCodestream(stream.data(), stream.size(), &parsed, &error)) << error;
    // The main header holds COD and QCD only; Find gives null for a marker that is not there.
    ASSERT_EQ(parsed.mainHeader.size(), 2u);
    ASSERT_NE(parsed.Find(j2k::kQCD), nullptr);
    EXPECT_EQ(parsed.Find(j2k::kQCD)->bytes, Seg(j2k::kQCD, {9}));
    EXPECT_EQ(parsed.Find(j2k::kSIZ), nullptr);
    ASSERT_EQ(parsed.tileParts.size(), 2u);
    EXPECT_EQ(parsed.tileParts[0].header.size(), 1u);
    EXPECT_EQ(
        std::vector<uint8_t>(parsed.tileParts[0].data, parsed.tileParts[0].data + parsed.tileParts[0].size),
        (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(parsed.tileParts[1].partIndex, 1);
    EXPECT_EQ(parsed.tileParts[1].partCount, 2);
    EXPECT_EQ(parsed.tileParts[1].size, 1u);

    // Re-emitted as tile 77 with a quantisation segment first: the same parts.
    const j2k::Segment qcd = *parsed.Find(j2k::kQCD);
    std::vector<uint8_t> again;
    j2k::Put16(again, j2k::kSOC);
    // AppendTilePart writes the part under a new tile index, with the given segments before its
    // own header segments, as the reparsed header of 2 with QCD first shows.
    ASSERT_TRUE(j2k::AppendTilePart(again, parsed.tileParts[0], 77, {&qcd}));
    ASSERT_TRUE(j2k::AppendTilePart(again, parsed.tileParts[1], 77, {}));
    j2k::Put16(again, j2k::kEOC);
    j2k::Codestream reparsed;
    ASSERT_TRUE(j2k::ParseCodestream(again.data(), again.size(), &reparsed, &error)) << error;
    ASSERT_EQ(reparsed.tileParts.size(), 2u);
    EXPECT_EQ(reparsed.tileParts[0].tileIndex, 77);
    EXPECT_EQ(reparsed.tileParts[0].header.size(), 2u);
    EXPECT_EQ(reparsed.tileParts[0].header[0].bytes, qcd.bytes);
    EXPECT_EQ(reparsed.tileParts[1].tileIndex, 77);
    EXPECT_EQ(reparsed.tileParts[1].size, 1u);
}

// Each damage hits a fresh copy of the sample stream, whose layout puts SOC at 0, COD at 2 to 8,
// QCD at 9 to 13 and the first tile-part header from 14, its 4-byte length at 20 to 23.
TEST(CodestreamMarkers, RefusesBrokenStreams) {
    const std::vector<uint8_t> good = SampleStream();
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& s) { s.clear(); }},
        {"no start marker", [](std::vector<uint8_t>& s) { s[1] = 0x00; }},
        {"no end marker", [](std::vector<uint8_t>& s) { s.pop_back(); }},
        {"segment runs past the end", [](std::vector<uint8_t>& s) { s[5] = 0xF0; }},
        {"tile-part longer than the stream", [](std::vector<uint8_t>& s) { s[20] = 0x7F; }},
        {"tile-part shorter than its header", [](std::vector<uint8_t>& s) { s[23] = 5; }},
        {"cut in the middle",
         [](std::vector<uint8_t>& s) {
             // Keeps the stream up to the tile-part header's own length field, then ends it.
             s.resize(18);
             j2k::Put16(s, j2k::kEOC);
         }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        j2k::Codestream parsed;
        std::string error;
        EXPECT_FALSE(j2k::ParseCodestream(bad.data(), bad.size(), &parsed, &error)) << c.name;
        // Every refusal carries the same "malformed code stream" text.
        EXPECT_NE(error.find("malformed code stream"), std::string::npos) << c.name;
    }
}

TEST(Jp2Boxes, SameAsTheClassicPathWrites) {
    // The classic path's boxes come from OpenJPEG itself.
    const struct {
        uint32_t bands;
        NCSEcwCompressFormat format;
        Jp2Colour colour;
    } cases[] = {{1, COMPRESS_UINT8, Jp2Colour::Grey},
                 {3, COMPRESS_RGB, Jp2Colour::Srgb},
                 {2, COMPRESS_RGB, Jp2Colour::Unspecified},
                 {3, COMPRESS_MULTI, Jp2Colour::Unspecified}};
    // Each case writes a 37 by 21 picture through the classic path, then compares the file's start
    // with Jp2HeaderBoxes for the same size, bands and colour.
    for (const auto& c : cases) {
        // Unset setting: the classic path.
        const ScopedEnv classic("QUILVANE_JP2_CODER", nullptr);
        TempDir dir;
        const std::string path = dir.File("classic.ecw");
        const uint32_t width = 37, height = 21;
        const std::vector<uint8_t> picture = MakePicture(width, height, c.bands);
        NCSEcwCompressClient client;
        std::memset(&client, 0, sizeof client);
        client.fTargetCompression = 10.0f;
        client.eCompressFormat = c.format;
        client.nInOutSizeX = width;
        client.nInOutSizeY = height;
        client.nInputBands = c.bands;
        client.pClientData = const_cast<std::vector<uint8_t>*>(&picture);
        // Copies one line's interleaved bytes into one byte row per band, to match the UINT8 cell
        // type.
        client.pReadCallback = [](NCSEcwCompressClient* cl, uint32_t line, void** rows) {
            const auto* p = static_cast<const std::vector<uint8_t>*>(cl->pClientData);
            for (uint32_t b = 0; b < cl->nInputBands; ++b) {
                for (uint32_t x = 0; x < cl->nInOutSizeX; ++x) {
                    static_cast<uint8_t*>(rows[b])[x] =
                        (*p)[(size_t{line} * cl->nInOutSizeX + x) * cl->nInputBands + b];
                }
            }
            return true;
        };
        NCSFileViewFileInfoEx info;
        std::memset(&info, 0, sizeof info);
        info.nSizeX = width;
        info.nSizeY = height;
        info.nBands = static_cast<uint16_t>(c.bands);
        info.eCellType = NCSCT_UINT8;
        CNCSFile file;
        file.SetFileInfo(info);
        ASSERT_EQ(file.Open(path.c_str(), false, true), NCS_SUCCESS);
        file.SetCompressClient(&client);
        ASSERT_EQ(file.Write().GetErrorNumber(), NCS_SUCCESS);
        ASSERT_EQ(file.Close(true), NCS_SUCCESS);

        const std::vector<uint8_t> ours =
            Jp2HeaderBoxes(width, height, static_cast<uint16_t>(c.bands), c.colour);
        const std::string written = ReadFile(path);
        // Room for our boxes plus the next box's 4-byte length and 4-byte type.
        ASSERT_GT(written.size(), ours.size() + 8);
        EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + long(ours.size())), ours)
            << c.bands;
        // The box right after ours must be the codestream box.
        EXPECT_EQ(written.substr(ours.size() + 4, 4), "jp2c") << c.bands;
    }
}

}  // namespace quilvane::test
