#include "ncs_ecw/jp2_file_view.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "ncs_ecw/block_coder.h"
#include "ncs_ecw/jp2_strip_encoder.h"
#ifdef QUILVANE_HAVE_OPENJPH
#include "ncs_ecw/ht_strip_encoder.h"
#endif
#include "ncs_ecw/sample_conversion.h"
#include "ncs_ecw/tile_layout.h"

namespace {

// The codec accepts at most this many components.
constexpr uint32_t kMaxBands = 16384;

// Encodes one strip on a helper thread while the calling thread reads the
// next one into the other buffer; the callbacks stay on the calling thread.
class StripWorker {
public:
    explicit StripWorker(StripEncoder& encoder) : encoder_(encoder) {}
    ~StripWorker() { Wait(); }
    StripWorker(const StripWorker&) = delete;
    StripWorker& operator=(const StripWorker&) = delete;

    // Precondition: no strip in progress (Wait has been called).
    void Begin(uint32_t strip, int slot) {
        thread_ = std::thread([this, strip, slot] { ok_ = encoder_.WriteStrip(strip, slot); });
    }

    // Waits for the strip in progress; true when there was none or it was encoded.
    bool Wait() {
        if (!thread_.joinable()) return true;
        thread_.join();
        return ok_;
    }

private:
    StripEncoder& encoder_;  // borrowed
    std::thread thread_;
    bool ok_ = true;
};

// Worker threads for the codec: its own OPJ_NUM_THREADS setting when given,
// otherwise one per processor.
int EncoderThreads() {
    if (std::getenv("OPJ_NUM_THREADS") != nullptr) return -1;
    return opj_get_num_cpus();
}

std::unique_ptr<StripEncoder> MakeStripEncoder(BlockCoder coder) {
#ifdef QUILVANE_HAVE_OPENJPH
    if (coder == BlockCoder::HighThroughput) return std::make_unique<HtStripEncoder>();
#else
    (void)coder;
#endif
    return std::make_unique<Jp2StripEncoder>();
}

}  // namespace

CNCSJP2FileView::CNCSJP2FileView() = default;

CNCSJP2FileView::~CNCSJP2FileView() { CloseOutput(); }

CNCSError CNCSJP2FileView::SetFileInfo(const NCSFileViewFileInfoEx& info) {
    info_ = info;
    // The text members are borrowed by the record and not needed for writing.
    info_.szDatum = nullptr;
    info_.szProjection = nullptr;
    info_.pBands = nullptr;
    haveInfo_ = true;
    return CNCSError();
}

CNCSError CNCSJP2FileView::SetCompressClient(NCSEcwCompressClient* client) {
    if (client == nullptr) return CNCSError(NCS_INVALID_PARAMETER, "no compression client");
    client_ = client;
    return CNCSError();
}

void CNCSJP2FileView::GetStatistic(NCSFileStatistic which, uint64_t& value) const {
    if (which == NCS_STAT_COMPRESS_TOTAL_MS) value = compressMs_;
}

NCSError CNCSJP2FileView::OpenForWrite(const char* path) {
    if (out_ != nullptr) return NCS_FILE_OPEN_FAILED;  // already open
    if (!haveInfo_) return NCS_INVALID_FILE_INFO;
    // Sizes arrive as unsigned fields; anything above the signed range came
    // from a negative number.
    if (info_.nSizeX == 0 || info_.nSizeY == 0 || info_.nBands == 0 || info_.nSizeX > INT32_MAX ||
        info_.nSizeY > INT32_MAX || info_.nBands > kMaxBands) {
        return NCS_INVALID_FILE_INFO;
    }
    if (info_.eCellType != NCSCT_UINT8 && info_.eCellType != NCSCT_IEEE4) {
        return NCS_INVALID_FILE_INFO;
    }
    // A coder that was asked for and cannot be had is said plainly, since the
    // caller only sees the code.
    const BlockCoderChoice choice = BlockCoderFromEnvironment();
    if (!choice.ok) {
        lastError_ = choice.error;
        std::fprintf(stderr, "%s\n", choice.error.c_str());
        std::fflush(stderr);
        return NCS_NOT_SUPPORTED;
    }
    coder_ = choice.coder;
    // Strips beyond the memory bound are refused up front instead of failing half-way.
    const TileLayout layout = ChooseTileLayout(info_.nSizeX, info_.nSizeY, info_.nBands);
    const uint64_t stripRows = std::min(layout.tileSize, info_.nSizeY);
    if (2 * uint64_t{info_.nSizeX} * stripRows * info_.nBands > kMaxStripBytes) {
        return NCS_INVALID_FILE_INFO;
    }
    if (path == nullptr || *path == '\0') return NCS_FILE_OPEN_FAILED;
    out_ = std::fopen(path, "wb");
    if (out_ == nullptr) return NCS_FILE_OPEN_FAILED;
    path_ = path;
    written_ = false;
    writeAttempted_ = false;
    return NCS_SUCCESS;
}

NCSError CNCSJP2FileView::CloseOutput() {
    if (out_ == nullptr) return NCS_SUCCESS;
    // Opened but never written: the empty file is not an image.
    if (!written_) {
        DiscardOutput();
        return NCS_SUCCESS;
    }
    const int closed = std::fclose(out_);
    out_ = nullptr;
    if (closed != 0) {
        lastError_ = "the output could not be finished";
        return NCS_FILE_WRITE_FAILED;
    }
    return NCS_SUCCESS;
}

void CNCSJP2FileView::DiscardOutput() {
    if (out_ == nullptr) return;
    std::fclose(out_);
    out_ = nullptr;
    std::remove(path_.c_str());
}

NCSError CNCSJP2FileView::Fail(NCSError code, const std::string& text) {
    lastError_ = text;
    return code;
}

CNCSError CNCSJP2FileView::Write() {
    if (out_ == nullptr) return CNCSError(NCS_FILE_NOT_OPEN, "the output is not open");
    if (writeAttempted_) return CNCSError(NCS_ALREADY_WRITTEN, "the image has already been written");
    writeAttempted_ = true;

    const auto started = std::chrono::steady_clock::now();
    NCSError code;
    try {
        code = Compress();
    } catch (const std::bad_alloc&) {
        code = Fail(NCS_OUT_OF_MEMORY, "out of memory");
    } catch (...) {
        code = Fail(NCS_ENCODER_FAILED, "unexpected failure while compressing");
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    compressMs_ =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());

    if (code != NCS_SUCCESS) {
        DiscardOutput();
        return CNCSError(code, lastError_);
    }
    written_ = true;
    return CNCSError();
}

NCSError CNCSJP2FileView::Compress() {
    NCSEcwCompressClient* client = client_;
    if (client == nullptr) return Fail(NCS_INVALID_PARAMETER, "no compression client");
    if (client->pReadCallback == nullptr) {
        return Fail(NCS_INVALID_COMPRESS_SETTINGS, "no read callback");
    }
    // The callbacks size their work from the client, the encoder from the file
    // info: they must agree or a callback would fill buffers of the wrong size.
    if (client->nInOutSizeX != info_.nSizeX || client->nInOutSizeY != info_.nSizeY ||
        client->nInputBands != info_.nBands) {
        return Fail(NCS_INVALID_COMPRESS_SETTINGS,
                    "the client's size or band count differs from the file info");
    }

    Jp2EncodeSettings settings;
    settings.width = info_.nSizeX;
    settings.height = info_.nSizeY;
    settings.bands = info_.nBands;
    settings.rgb = client->eCompressFormat == COMPRESS_RGB;
    settings.targetRatio = client->fTargetCompression;
    settings.blockWidth = client->nBlockSizeX != 0 ? client->nBlockSizeX : 64;
    settings.blockHeight = client->nBlockSizeY != 0 ? client->nBlockSizeY : 64;
    settings.threads = EncoderThreads();

    const std::unique_ptr<StripEncoder> encoder = MakeStripEncoder(coder_);
    if (!encoder->Start(out_, settings)) return Fail(NCS_ENCODER_FAILED, encoder->Error());

    const uint32_t width = settings.width;
    const uint32_t bands = settings.bands;
    const bool floats = info_.eCellType == NCSCT_IEEE4;
    std::vector<float> floatLines(floats ? size_t{width} * bands : 0);
    std::vector<void*> bandRows(bands);

    // Lines that have been encoded are reported once their strip is done.
    auto reportStrip = [&](uint32_t strip) {
        if (client->pStatusCallback == nullptr) return;
        const uint32_t top = encoder->StripTop(strip);
        const uint32_t rows = encoder->StripHeight(strip);
        for (uint32_t row = 0; row < rows; ++row) client->pStatusCallback(client, top + row);
    };

    // Declared after the encoder so that it is joined before the encoder goes.
    StripWorker worker(*encoder);
    const int slots = encoder->Slots();
    int slot = 0;
    for (uint32_t strip = 0; strip < encoder->StripCount(); ++strip) {
        // With one buffer the strip before must be written before it is refilled.
        if (slots == 1 && strip > 0) {
            if (!worker.Wait()) return Fail(NCS_ENCODER_FAILED, encoder->Error());
            reportStrip(strip - 1);
        }
        const uint32_t top = encoder->StripTop(strip);
        const uint32_t rows = encoder->StripHeight(strip);
        for (uint32_t row = 0; row < rows; ++row) {
            const uint32_t line = top + row;
            if (client->pCancelCallback != nullptr && client->pCancelCallback(client)) {
                return Fail(NCS_USER_CANCELLED, "cancelled");
            }
            for (uint32_t band = 0; band < bands; ++band) {
                // Bytes go straight into the strip; floats through one line buffer.
                bandRows[band] = floats ? static_cast<void*>(floatLines.data() + size_t{band} * width)
                                        : static_cast<void*>(encoder->StripRow(slot, band, row));
            }
            if (!client->pReadCallback(client, line, bandRows.data())) {
                return Fail(NCS_READ_CALLBACK_FAILED, "line " + std::to_string(line) + " could not be read");
            }
            if (floats) {
                for (uint32_t band = 0; band < bands; ++band) {
                    const float* in = floatLines.data() + size_t{band} * width;
                    uint8_t* out = encoder->StripRow(slot, band, row);
                    for (uint32_t x = 0; x < width; ++x) out[x] = FloatToSample(in[x]);
                }
            }
        }
        if (slots > 1) {
            if (!worker.Wait()) return Fail(NCS_ENCODER_FAILED, encoder->Error());
            if (strip > 0) reportStrip(strip - 1);
        }
        worker.Begin(strip, slot);
        slot = (slot + 1) % slots;
    }
    if (!worker.Wait()) return Fail(NCS_ENCODER_FAILED, encoder->Error());
    reportStrip(encoder->StripCount() - 1);
    if (!encoder->Finish()) return Fail(NCS_FILE_WRITE_FAILED, encoder->Error());
    if (std::fflush(out_) != 0) return Fail(NCS_FILE_WRITE_FAILED, "the output could not be written");
    return NCS_SUCCESS;
}
