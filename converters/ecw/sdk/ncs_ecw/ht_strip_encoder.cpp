/*
 * Encodes a band of an image, or a whole image, into a JP2 file or a bare code stream, one strip
 * of whole tile rows at a time. Start checks the settings, picks the tiles, the strip height and
 * how many strip buffers to keep, and builds the shared main header once from a trial coding
 * before writing the boxes and that header. The caller fills a buffer through StripRow and calls
 * WriteStrip for each strip. CodeAndWriteStrip recodes the strip through CodeStrip at whatever
 * step the steering asks for until it accepts, then appends the coded tiles. Finish writes the end
 * marker and, for a JP2, goes back to patch the code-stream box length; error_ holds the reason
 * whenever a call returns false.
 */
#include "ncs_ecw/ht_strip_encoder.h"

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "ncs_ecw/codestream_markers.h"
#include "ncs_ecw/jp2_boxes.h"

namespace {

// The first strip's first step for a target ratio; typical photographs land
// near 10:1 around 0.015. Later steps are learnt from the coded strips.
double FirstStep(double ratio) { return 0.0015 * ratio; }

}  // namespace

// Rows in a strip: stripRows_ for every strip but the last, which takes what is left, and 0 past
// the end. For example, height 1100 with 512-row strips gives 512, 512, 76, then 0. The 64-bit
// product keeps strip * stripRows_ from wrapping.
uint32_t HtStripEncoder::StripHeight(uint32_t strip) const {
    const uint64_t top = uint64_t{strip} * stripRows_;
    if (top >= settings_.height) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(stripRows_, settings_.height - top));
}

bool HtStripEncoder::WriteBytes(const void* data, size_t size) {
    // A zero-length write succeeds without touching the stream, and a short write records error_.
    if (size == 0 || std::fwrite(data, 1, size, out_) == size) return true;
    error_ = "the output could not be written";
    return false;
}

bool HtStripEncoder::Start(std::FILE* out, const Jp2EncodeSettings& settings) {
    settings_ = settings;
    out_ = out;
    if (out == nullptr || settings.width == 0 || settings.height == 0 || settings.bands == 0 ||
        settings.bands > 16384) {
        error_ = "invalid image geometry";
        return false;
    }
    // edge & (edge - 1) clears the lowest set bit, so it is zero only for powers of two; with the
    // range check this admits 4, 8, … 1024.
    auto validEdge = [](uint32_t edge) { return edge >= 4 && edge <= 1024 && (edge & (edge - 1)) == 0; };
    // The product limit accepts 64 x 64 and 128 x 32 but rejects 128 x 64.
    if (!validEdge(settings.blockWidth) || !validEdge(settings.blockHeight) ||
        settings.blockWidth * settings.blockHeight > 4096) {
        error_ = "code-block size must be powers of two from 4 to 1024, at most 4096 samples";
        return false;
    }
    // A band is cut into the whole image's tiles; its own tile rows are its strips.
    const uint32_t fullHeight = settings.fullHeight != 0 ? settings.fullHeight : settings.height;
    geometry_ = ChooseHtGeometry(settings.width, fullHeight, settings.bands);
    if (geometry_.TileCount() > kCodecMaxTiles) {
        error_ = "too many tiles";
        return false;
    }
    const uint32_t tileHeight = geometry_.tileHeight;
    // With 512-row tiles, a band starting at row 1024 passes, and one starting at row 1000 is
    // rejected.
    if (settings.firstRow % tileHeight != 0 || uint64_t{settings.firstRow} + settings.height > fullHeight) {
        error_ = "a band must start on a row of tiles and lie inside the image";
        return false;
    }
    // tilesDown is recounted for the band's own rows, replacing the whole image's count. For
    // example, 1100 rows of 512-row tiles give 3.
    geometry_.tilesDown = static_cast<uint32_t>((uint64_t{settings.height} + tileHeight - 1) / tileHeight);
    // A positive count is used as given, zero means one thread, and a negative count means one per
    // hardware thread, at least 1 because hardware_concurrency may report 0.
    threads_ = settings.threads > 0    ? settings.threads
               : settings.threads == 0 ? 1
                                       : int(std::max(1u, std::thread::hardware_concurrency()));

    // Enough tiles per strip for every thread, where a strip of them stays small.
    const uint64_t rowBytes =
        uint64_t{settings.width} * std::min(tileHeight, settings.height) * settings.bands;
    // This is the number of tile rows needed to give every thread a tile, rounded up. For example,
    // 8 threads over 3 tiles across want 3 rows.
    const uint64_t wanted = (uint64_t(threads_) + geometry_.tilesAcross - 1) / geometry_.tilesAcross;
    // This is the number of tile rows that stay within kGroupedStripBytes. For example, width
    // 10000, 512-row tiles and 3 bands make 15,360,000 bytes a row, so only 1 fits.
    const uint64_t fit = std::max<uint64_t>(1, kGroupedStripBytes / std::max<uint64_t>(rowBytes, 1));
    tileRowsPerStrip_ =
        static_cast<uint32_t>(std::max<uint64_t>(1, std::min({wanted, fit, uint64_t{geometry_.tilesDown}})));
    stripRows_ =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{tileHeight} * tileRowsPerStrip_, settings.height));
    // This rounds up, so the last strip may be short.
    stripCount_ = static_cast<uint32_t>((uint64_t{settings.height} + stripRows_ - 1) / stripRows_);
    const uint64_t stripBytes = uint64_t{settings.width} * stripRows_ * settings.bands;
    // Two buffers are kept only when both fit within kDoubleBufferBytes; otherwise there is one.
    slots_ = 2 * stripBytes <= kDoubleBufferBytes ? 2 : 1;

    coding_.bands = settings.bands;
    // The colour transform applies only to three-band data marked rgb.
    coding_.colourTransform = settings.rgb && settings.bands == 3;
    coding_.blockWidth = settings.blockWidth;
    coding_.blockHeight = settings.blockHeight;
    coding_.tileWidth = geometry_.tileWidth;
    coding_.tileHeight = geometry_.tileHeight;
    coding_.decompositions = geometry_.decompositions;

    // The main header is made at limits.minStep. Its capabilities then bound the magnitude bits of
    // tiles coded at any step not below that.
    const QuantisationSteering::Limits limits;
    const uint64_t rawBytes = uint64_t{settings.width} * settings.height * settings.bands;
    const bool limited = settings.targetRatio > 1.0f;  // 1 or less (or NaN): no rate limit

    const std::vector<uint8_t> boxes =
        Jp2HeaderBoxes(settings.width, fullHeight, static_cast<uint16_t>(settings.bands),
                       settings.bands == 1       ? Jp2Colour::Grey
                       : coding_.colourTransform ? Jp2Colour::Srgb
                                                 : Jp2Colour::Unspecified);
    std::vector<uint8_t> mainHeader;
    try {
        // The band's first tile, at its real row in the image, clipped to the image width and the
        // band's height.
        const HtTileRect first{0, settings.firstRow, std::min(geometry_.tileWidth, settings.width),
                               settings.firstRow + std::min(tileHeight, settings.height)};
        header_ = MakeHtMainHeader(coding_, first, limits.minStep);
        j2k::Put16(mainHeader, j2k::kSOC);
        const j2k::Segment siz =
            j2k::MakeSiz(j2k::kRsizHighThroughput, settings.width, settings.height, geometry_.tileWidth,
                         geometry_.tileHeight, settings.bands, settings.firstRow);
        const j2k::Segment* segments[] = {&siz, &header_.cap, &header_.cod, &header_.qcd};
        for (const j2k::Segment* segment : segments) {
            mainHeader.insert(mainHeader.end(), segment->bytes.begin(), segment->bytes.end());
        }
        // Both buffers are emptied before only slots_ are sized, so a second buffer from an
        // earlier Start is released when slots_ is 1. A failed allocation lands in the catch.
        for (auto& strip : strips_) strip.clear();
        for (int slot = 0; slot < slots_; ++slot) strips_[slot].assign(stripBytes, 0);
    } catch (...) {
        error_ = CoderFailureReason();
        return false;
    }

    // The budget is what the target leaves after the boxes and headers; a
    // band bears its share of them, as its rows are of the image's.
    const double allowed = double(rawBytes) / settings.targetRatio;
    const double fixed =
        double(boxes.size() + 8 + mainHeader.size() + 2) * settings.height / double(fullHeight);
    // An unlimited target gives a budget of 0. std::max keeps a limited budget at 1 byte or more
    // even when the headers alone exceed the allowance.
    const uint64_t budget = limited ? uint64_t(std::max(1.0, allowed - fixed)) : 0;
    steering_ =
        std::make_unique<QuantisationSteering>(budget, uint64_t{settings.width} * settings.height,
                                               FirstStep(limited ? settings.targetRatio : 10.0), limits);

    if (settings.codestreamOnly) return WriteBytes(mainHeader.data(), mainHeader.size());
    if (!WriteBytes(boxes.data(), boxes.size())) return false;
    // The box offset is taken before its header is written, so that Finish can overwrite the
    // length in place.
    codestreamBox_ = ftello(out_);
    if (codestreamBox_ < 0) {
        error_ = "the output could not be written";
        return false;
    }
    const std::vector<uint8_t> box = Jp2CodestreamBoxHeader(0);  // length set by Finish
    return WriteBytes(box.data(), box.size()) && WriteBytes(mainHeader.data(), mainHeader.size());
}

HtStripEncoder::Attempt HtStripEncoder::CodeStrip(uint32_t strip, int slot, double step,
                                                  uint64_t abandonAbove) {
    const uint32_t tileWidth = geometry_.tileWidth;
    const uint32_t tileHeight = geometry_.tileHeight;
    const uint32_t top = StripTop(strip);
    const uint32_t rows = StripHeight(strip);
    const uint32_t tileRows = (rows + tileHeight - 1) / tileHeight;
    const uint32_t count = tileRows * geometry_.tilesAcross;
    // tiles_ gets one empty vector per tile, and each worker writes only its own index i, so no
    // lock guards it.
    tiles_.assign(count, {});

    // Tiles are handed out by fetch_add on next, so each index goes to exactly one thread.
    std::atomic<uint32_t> next{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> pixels{0};
    std::atomic<bool> stop{false};
    std::mutex errorLock;
    Attempt attempt;

    // Only the first failure's reason is kept; later ones just set stop again.
    auto fail = [&](const std::string& why) {
        std::lock_guard<std::mutex> hold(errorLock);
        if (!attempt.failed) attempt.error = why;
        attempt.failed = true;
        stop = true;
    };
    auto work = [&] {
        for (;;) {
            const uint32_t i = next.fetch_add(1);
            // Once stop is set, every worker leaves at its next fetch, and tiles not yet coded
            // stay empty.
            if (i >= count || stop.load()) return;
            // Tiles are numbered row by row: with 3 across, i = 4 is row 1, column 1.
            const uint32_t row = i / geometry_.tilesAcross;
            const uint32_t column = i % geometry_.tilesAcross;
            HtTileRect rect;
            rect.x0 = column * tileWidth;
            rect.x1 = std::min(settings_.width, rect.x0 + tileWidth);
            // Tiles sit at their place in the image; a band numbers its own from 0.
            const uint32_t local = top + row * tileHeight;
            rect.y0 = settings_.firstRow + local;
            // The bottom edge is clipped to the band's last row.
            rect.y1 = settings_.firstRow + std::min(top + rows, local + tileHeight);
            // The tile's number counts from the band's first tile row. For example, strip top
            // 1024, row 1 and 512-row tiles give local 1536, which is tile row 3, so the index is
            // 3 * tilesAcross + column.
            const uint64_t index = uint64_t{local / tileHeight} * geometry_.tilesAcross + column;
            try {
                HtTileSamples samples;
                samples.stride = settings_.width;
                for (uint32_t band = 0; band < settings_.bands; ++band) {
                    // Each plane points into the slot buffer at the tile's first row of that band,
                    // offset by x0. The stride is the image width because buffer rows are that
                    // long.
                    samples.planes.push_back(StripRow(slot, band, local - top) + rect.x0);
                }
                CodeHtTile(coding_, header_, rect, static_cast<uint16_t>(index), samples, step, tiles_[i]);
            } catch (...) {
                fail(CoderFailureReason());
                return;
            }
            // pixels counts only the tiles actually coded, so that the steering can judge an
            // attempt cut short.
            pixels += uint64_t{rect.x1 - rect.x0} * (rect.y1 - rect.y0);
            // Once the running total passes abandonAbove, every worker stops, and bytes then
            // covers only the tiles coded so far.
            if ((bytes += tiles_[i].size()) > abandonAbove) stop = true;
        }
    };

    // The calling thread works too, so it needs one helper fewer. For example, 8 threads on 3
    // tiles start 2 helpers, and 1 tile starts none.
    const int helpers = std::min<int>(threads_, static_cast<int>(count)) - 1;
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(std::max(helpers, 0)));  // no reallocation once threads run
    try {
        for (int t = 0; t < helpers; ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than hoped for only makes it slower.
    }
    work();
    // All helpers are joined before the atomics are read and before these locals, which the
    // lambdas reference, go out of scope.
    for (std::thread& thread : threads) thread.join();
    attempt.bytes = bytes;
    attempt.pixelsCoded = pixels;
    return attempt;
}

bool HtStripEncoder::WriteStrip(uint32_t strip, int slot) {
    // Called on a helper thread, where an escaping exception would end the process.
    try {
        return CodeAndWriteStrip(strip, slot);
    } catch (...) {
        error_ = CoderFailureReason();
        // Dropping tiles_ discards a partly coded strip.
        tiles_.clear();
        return false;
    }
}

bool HtStripEncoder::CodeAndWriteStrip(uint32_t strip, int slot) {
    const uint64_t pixels = uint64_t{settings_.width} * StripHeight(strip);
    // The steering is told the strip's full pixel count before any attempt. Each pass then codes
    // at its current step and cap, and Report decides whether to keep the result or try again;
    // each retry overwrites tiles_.
    steering_->BeginStrip(pixels);
    for (;;) {
        const Attempt attempt = CodeStrip(strip, slot, steering_->Step(), steering_->AbandonAbove());
        if (attempt.failed) {
            error_ = attempt.error;
            tiles_.clear();
            return false;
        }
        if (steering_->Report(attempt.bytes, attempt.pixelsCoded) == QuantisationSteering::Verdict::Accept)
            break;
    }
    // Tiles are written in index order. Swapping each with an empty vector releases its memory,
    // which clear would keep.
    for (std::vector<uint8_t>& coded : tiles_) {
        if (!WriteBytes(coded.data(), coded.size())) return false;
        std::vector<uint8_t>().swap(coded);
    }
    return true;
}

bool HtStripEncoder::Finish() {
    std::vector<uint8_t> end;
    j2k::Put16(end, j2k::kEOC);
    if (!WriteBytes(end.data(), end.size())) return false;
    if (settings_.codestreamOnly) return true;
    const int64_t fileEnd = ftello(out_);
    if (fileEnd < 0) {
        error_ = "the output could not be written";
        return false;
    }
    // A box beyond 32 bits keeps length 0: it runs to the end of the file.
    const uint64_t boxLength = uint64_t(fileEnd - codestreamBox_);
    if (boxLength <= UINT32_MAX) {
        const std::vector<uint8_t> box = Jp2CodestreamBoxHeader(static_cast<uint32_t>(boxLength));
        // After overwriting the box header, the stream is returned to the end of the file.
        if (fseeko(out_, codestreamBox_, SEEK_SET) != 0 || !WriteBytes(box.data(), box.size()) ||
            fseeko(out_, fileEnd, SEEK_SET) != 0) {
            error_ = "the output could not be written";
            return false;
        }
    }
    return true;
}
