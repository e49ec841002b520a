/*
 * Encodes one band of rows through OpenJPEG into a file the caller owns. Start checks the
 * settings, picks the tile layout, describes the band to the codec at its place in the whole
 * image, and opens compression over stream functions that write to the caller's FILE*. WriteStrip
 * is then called once per row of tiles. For each tile it gathers the tile's columns from a slot
 * buffer into one planar block and passes it on as a tile numbered in row-major order. Finish
 * closes the code stream. Only the first codec error is kept as the error text.
 */
#include "ncs_ecw/jp2_strip_encoder.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

namespace {

// Stream functions over a caller-owned FILE*, so the caller can check the
// final flush and close (the library's own file stream hides both).
OPJ_SIZE_T WriteToFile(void* buffer, OPJ_SIZE_T bytes, void* file) {
    const size_t written = std::fwrite(buffer, 1, bytes, static_cast<std::FILE*>(file));
    // A short write returns -1, which the codec's stream treats as a write failure.
    return written == bytes ? bytes : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_OFF_T SkipInFile(OPJ_OFF_T bytes, void* file) {
    // Skips by seeking forward from the current position. It reports the full count on success and
    // -1 on failure.
    return fseeko(static_cast<std::FILE*>(file), bytes, SEEK_CUR) == 0 ? bytes : -1;
}

OPJ_BOOL SeekInFile(OPJ_OFF_T position, void* file) {
    return fseeko(static_cast<std::FILE*>(file), position, SEEK_SET) == 0 ? OPJ_TRUE : OPJ_FALSE;
}

void IgnoreMessage(const char*, void*) {}

// Passes powers of two from 4 to 1024. For example, 64 & 63 is 0 and passes, while 48 & 47 is 32
// and fails.
bool ValidBlockEdge(uint32_t edge) { return edge >= 4 && edge <= 1024 && (edge & (edge - 1)) == 0; }

}  // namespace

// Keeps only the first message, under the lock because codec worker threads can report. Trailing
// newlines are stripped.
void Jp2StripEncoder::OnCodecError(const char* message, void* self) {
    auto* encoder = static_cast<Jp2StripEncoder*>(self);
    std::lock_guard<std::mutex> hold(encoder->errorLock_);
    if (encoder->error_.empty() && message != nullptr) {
        encoder->error_ = message;
        while (!encoder->error_.empty() && encoder->error_.back() == '\n') encoder->error_.pop_back();
    }
}

bool Jp2StripEncoder::Start(std::FILE* out, const Jp2EncodeSettings& settings) {
    settings_ = settings;
    if (out == nullptr || settings.width == 0 || settings.height == 0 || settings.bands == 0) {
        error_ = "invalid image geometry";
        return false;
    }
    // Each edge must pass, and so must their product. For example, 64 x 64 = 4096 is accepted,
    // while 128 x 64 = 8192 is refused.
    if (!ValidBlockEdge(settings.blockWidth) || !ValidBlockEdge(settings.blockHeight) ||
        settings.blockWidth * settings.blockHeight > 4096) {
        error_ = "code-block size must be powers of two from 4 to 1024, at most 4096 samples";
        return false;
    }
    // A fullHeight of 0 means this band is the whole image.
    const uint32_t fullHeight = settings.fullHeight != 0 ? settings.fullHeight : settings.height;
    layout_ = ChooseTileLayout(settings.width, fullHeight, settings.bands);
    // With 512-row tiles, firstRow 1024 is accepted and 1000 is refused. The sum is taken in 64
    // bits so a large firstRow cannot wrap.
    if (settings.firstRow % layout_.tileSize != 0 ||
        uint64_t{settings.firstRow} + settings.height > fullHeight) {
        error_ = "a band must start on a row of tiles and lie inside the image";
        return false;
    }
    // A band's strips are its own rows of tiles.
    layout_.tilesDown = (settings.height + layout_.tileSize - 1) / layout_.tileSize;

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    // A ratio of 1 or less (or NaN) means no rate limit.
    params.tcp_rates[0] = settings.targetRatio > 1.0f ? settings.targetRatio : 0.0f;
    params.cp_disto_alloc = 1;
    params.cblockw_init = static_cast<int>(settings.blockWidth);
    params.cblockh_init = static_cast<int>(settings.blockHeight);
    params.irreversible = 1;
    params.numresolution = 6;  // needs tiles of at least 32; ours are 512 or more
    // The colour transform crashes the codec with fewer than three components,
    // so it is only ever on for exactly three RGB bands.
    params.tcp_mct = (settings.rgb && settings.bands == 3) ? 1 : 0;
    params.tile_size_on = OPJ_TRUE;
    params.cp_tx0 = 0;
    // The tile grid starts at the band's first row, so its tiles line up with the whole image's
    // rows of tiles.
    params.cp_ty0 = static_cast<int>(settings.firstRow);
    params.cp_tdx = static_cast<int>(layout_.tileSize);
    params.cp_tdy = static_cast<int>(layout_.tileSize);

    std::vector<opj_image_cmptparm_t> components(settings.bands);
    for (auto& c : components) {
        std::memset(&c, 0, sizeof c);
        c.dx = 1;
        c.dy = 1;
        c.w = settings.width;
        c.h = settings.height;
        // Each component sits at the band's rows in whole-image coordinates rather than at row 0.
        c.y0 = settings.firstRow;
        c.prec = 8;
        c.sgnd = 0;
    }
    // One band is grey. Three RGB bands with the colour transform are sRGB. Any other case is
    // unspecified.
    const OPJ_COLOR_SPACE space = settings.bands == 1 ? OPJ_CLRSPC_GRAY
                                  : params.tcp_mct    ? OPJ_CLRSPC_SRGB
                                                      : OPJ_CLRSPC_UNSPECIFIED;
    image_.reset(opj_image_tile_create(settings.bands, components.data(), space));
    if (!image_) {
        error_ = "cannot describe the image to the codec";
        return false;
    }
    // Not set by opj_image_tile_create.
    image_->x0 = 0;
    image_->y0 = settings.firstRow;
    image_->x1 = settings.width;
    image_->y1 = settings.firstRow + settings.height;

    // A codestreamOnly band yields a bare J2K code stream for later assembly. Otherwise a complete
    // JP2 file is written.
    codec_.reset(opj_create_compress(settings.codestreamOnly ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    if (!codec_) {
        error_ = "cannot create the encoder";
        return false;
    }
    opj_set_error_handler(codec_.get(), &Jp2StripEncoder::OnCodecError, this);
    opj_set_warning_handler(codec_.get(), IgnoreMessage, nullptr);
    opj_set_info_handler(codec_.get(), IgnoreMessage, nullptr);
    if (!opj_setup_encoder(codec_.get(), &params, image_.get())) {
        // A message already captured by OnCodecError is kept in preference to this generic text.
        if (error_.empty()) error_ = "the encoder refused the settings";
        return false;
    }
    // A negative thread count leaves the codec's own setting in place.
    if (settings.threads >= 0 && opj_has_thread_support()) {
        opj_codec_set_threads(codec_.get(), settings.threads);
    }

    stream_.reset(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream_) {
        error_ = "cannot create the output stream";
        return false;
    }
    opj_stream_set_user_data(stream_.get(), out, nullptr);
    opj_stream_set_write_function(stream_.get(), WriteToFile);
    opj_stream_set_skip_function(stream_.get(), SkipInFile);
    opj_stream_set_seek_function(stream_.get(), SeekInFile);

    // Buffers are sized for the tallest strip. With height 300 and 512-row tiles, each slot holds
    // 300 rows.
    stripRows_ = std::min(layout_.tileSize, settings.height);
    for (auto& strip : strips_) strip.assign(size_t{settings.width} * stripRows_ * settings.bands, 0);
    tile_.resize(size_t{std::min(layout_.tileSize, settings.width)} *
                 std::min(layout_.tileSize, settings.height) * settings.bands);

    if (!opj_start_compress(codec_.get(), image_.get(), stream_.get())) {
        if (error_.empty()) error_ = "the encoder could not start";
        return false;
    }
    return true;
}

// The last strip and the last tile column can be short. With width 1200 and tile 512, tile 2
// starts at column 1024 and copies 176 columns.
bool Jp2StripEncoder::WriteStrip(uint32_t strip, int slot) {
    const uint32_t rows = layout_.StripHeight(strip, settings_.height);
    const uint32_t size = layout_.tileSize;
    for (uint32_t tx = 0; tx < layout_.tilesAcross; ++tx) {
        const uint32_t left = tx * size;
        const uint32_t columns = std::min(size, settings_.width - left);
        // The codec wants each tile planar and packed: all rows of band 0, then band 1, ...
        uint8_t* out = tile_.data();
        for (uint32_t band = 0; band < settings_.bands; ++band) {
            for (uint32_t row = 0; row < rows; ++row) {
                std::memcpy(out, StripRow(slot, band, row) + left, columns);
                out += columns;
            }
        }
        // The index counts tiles across this band's rows of tiles, left to right, then down.
        const OPJ_UINT32 index = strip * layout_.tilesAcross + tx;
        const OPJ_UINT32 bytes = static_cast<OPJ_UINT32>(out - tile_.data());
        if (!opj_write_tile(codec_.get(), index, tile_.data(), bytes, stream_.get())) {
            if (error_.empty()) error_ = "the encoder failed on a tile";
            return false;
        }
    }
    return true;
}

bool Jp2StripEncoder::Finish() {
    // This call must follow the last WriteStrip.
    if (!opj_end_compress(codec_.get(), stream_.get())) {
        if (error_.empty()) error_ = "the encoder could not finish the file";
        return false;
    }
    // opj_end_compress has flushed the stream into the file; the file itself
    // is flushed and closed by its owner.
    stream_.reset();
    return true;
}
