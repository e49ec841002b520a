/*
 * Codes one tile with OpenJPH as a separate in-memory code stream, then parses it and re-emits its
 * tile-parts as one tile of the whole image. MakeHtMainHeader codes an all-zero tile once to
 * obtain the CAP, COD and QCD segments shared by every tile. CodeHtTile codes real samples through
 * the same Configure and CodeLines, checks the result against that header, and appends the
 * tile-parts under the caller's tile number, carrying the tile's own quantisation. QuietenOpenJph
 * makes OpenJPH errors throw, and CoderFailureReason turns whatever was thrown into text.
 */
#include "ncs_ecw/ht_tile_coder.h"

#include <openjph/ojph_arch.h>
#include <openjph/ojph_codestream.h>
#include <openjph/ojph_file.h>
#include <openjph/ojph_mem.h>
#include <openjph/ojph_message.h>
#include <openjph/ojph_params.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>

namespace {

class ThrowingError : public ojph::message_error {
public:
    void operator()(int /*code*/, const char* /*file*/, int /*line*/, const char* format, ...) override {
        // vsnprintf truncates a longer message to fit the 512-byte buffer. Throwing here is how
        // OpenJPH's errors reach the callers' catch blocks.
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        throw std::runtime_error(std::string("block coder: ") + text);
    }
};

class SilentWarning : public ojph::message_warning {
public:
    // Warnings and information messages are discarded.
    void operator()(int, const char*, int, const char*, ...) override {}
};

class SilentInfo : public ojph::message_info {
public:
    void operator()(int, const char*, int, const char*, ...) override {}
};

// Sets up `stream` for `rect` with quantisation `step`.
void Configure(ojph::codestream& stream, const HtCodingSettings& settings, const HtTileRect& rect,
               double step) {
    ojph::param_siz siz = stream.access_siz();
    // The image extent ends at the tile's far corner and starts at its near corner, and the tile
    // offset equals the image offset. The stream thus holds one tile at its place in the image
    // grid, and the full tile size also covers clipped edge tiles.
    siz.set_image_extent(ojph::point(rect.x1, rect.y1));
    siz.set_image_offset(ojph::point(rect.x0, rect.y0));
    siz.set_tile_size(ojph::size(settings.tileWidth, settings.tileHeight));
    siz.set_tile_offset(ojph::point(rect.x0, rect.y0));
    siz.set_num_components(settings.bands);
    for (uint32_t band = 0; band < settings.bands; ++band) {
        // Every band is unsigned 8-bit with no subsampling.
        siz.set_component(band, ojph::point(1, 1), 8, false);
    }
    ojph::param_cod cod = stream.access_cod();
    cod.set_num_decomposition(settings.decompositions);
    cod.set_block_dims(settings.blockWidth, settings.blockHeight);
    cod.set_color_transform(settings.colourTransform);
    // The transform is irreversible, so the quantisation step set below applies.
    cod.set_reversible(false);
    cod.set_progression_order("LRCP");
    stream.access_qcd().set_irrev_quant(static_cast<float>(step));
    stream.set_planar(false);
}

// Codes the tile's lines (all zero when `samples` is null) into `file`.
void CodeLines(ojph::codestream& stream, const HtCodingSettings& settings, const HtTileRect& rect,
               const HtTileSamples* samples, ojph::mem_outfile& file) {
    // OpenJPH hands out line buffers through exchange and names the band it wants next in band.
    // rowOf counts the rows already given to each band.
    stream.write_headers(&file);
    const uint32_t width = rect.x1 - rect.x0;
    const uint32_t height = rect.y1 - rect.y0;
    std::vector<uint32_t> rowOf(settings.bands, 0);
    ojph::ui32 band = 0;
    ojph::line_buf* line = stream.exchange(nullptr, band);
    // Exactly height * bands lines are fed. For example, a 512 x 300 tile with 3 bands takes 900
    // exchanges.
    for (uint64_t lines = uint64_t{height} * settings.bands; lines > 0; --lines) {
        // This rejects a request for a band or row that the samples do not have, before any read
        // through planes.
        if (line == nullptr || band >= settings.bands || rowOf[band] >= height) {
            throw std::runtime_error("block coder asked for lines out of order");
        }
        ojph::si32* to = line->i32;
        if (samples != nullptr) {
            const uint8_t* from = samples->planes[band] + size_t{rowOf[band]} * samples->stride;
            for (uint32_t x = 0; x < width; ++x) to[x] = from[x];
        } else {
            for (uint32_t x = 0; x < width; ++x) to[x] = 0;
        }
        ++rowOf[band];
        line = stream.exchange(line, band);
    }
    stream.flush();
}

j2k::Codestream Parse(ojph::mem_outfile& file) {
    j2k::Codestream parsed;
    std::string error;
    // tell gives the number of bytes written into the memory file.
    if (!j2k::ParseCodestream(file.get_data(), static_cast<size_t>(file.tell()), &parsed, &error)) {
        throw std::runtime_error(error);
    }
    return parsed;
}

const j2k::Segment& Require(const j2k::Codestream& stream, uint16_t marker, const char* name) {
    const j2k::Segment* segment = stream.Find(marker);
    if (segment == nullptr)
        throw std::runtime_error(std::string("block coder wrote no ") + name + " segment");
    return *segment;
}

// The largest magnitude bit-plane count the capabilities allow.
uint32_t MagnitudeBound(const j2k::Segment& cap) { return cap.bytes.back() & 0x1F; }

}  // namespace

std::string CoderFailureReason() {
    try {
        // Rethrowing the exception being handled lets it be sorted by type. bad_alloc is caught
        // before std::exception, from which it derives.
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (const char* text) {
        return std::string("block coder: ") + (text != nullptr ? text : "failed");
    } catch (...) {
        return "block coder failed";
    }
}

void QuietenOpenJph() {
    static std::once_flag once;
    // call_once installs the handlers once, even when called from several threads at a time, and
    // the statics keep them alive for the rest of the process.
    std::call_once(once, [] {
        static ThrowingError error;
        static SilentWarning warning;
        static SilentInfo info;
        ojph::configure_error(&error);
        ojph::configure_warning(&warning);
        ojph::configure_info(&info);
    });
}

HtMainHeader MakeHtMainHeader(const HtCodingSettings& settings, const HtTileRect& firstTile,
                              double finestStep) {
    QuietenOpenJph();
    ojph::codestream stream;
    Configure(stream, settings, firstTile, finestStep);
    ojph::mem_outfile file;
    file.open();
    // A null sample pointer codes zeros; only the header segments of that stream are kept.
    CodeLines(stream, settings, firstTile, nullptr, file);
    const j2k::Codestream parsed = Parse(file);
    HtMainHeader header;
    header.cap = Require(parsed, j2k::kCAP, "CAP");
    header.cod = Require(parsed, j2k::kCOD, "COD");
    header.qcd = Require(parsed, j2k::kQCD, "QCD");
    return header;
}

void CodeHtTile(const HtCodingSettings& settings, const HtMainHeader& header, const HtTileRect& rect,
                uint16_t tileIndex, const HtTileSamples& samples, double step, std::vector<uint8_t>& out) {
    ojph::codestream stream;
    Configure(stream, settings, rect, step);
    ojph::mem_outfile file;
    file.open(size_t{1} << 16);
    CodeLines(stream, settings, rect, &samples, file);
    const j2k::Codestream parsed = Parse(file);

    // The tile is decoded under our main header: its coding style must be the
    // same, and its magnitude bits within what the capabilities announce.
    if (Require(parsed, j2k::kCOD, "COD").bytes != header.cod.bytes ||
        MagnitudeBound(Require(parsed, j2k::kCAP, "CAP")) > MagnitudeBound(header.cap)) {
        throw std::runtime_error("block coder changed the coding style of a tile");
    }
    // The tile's own quantisation goes into its first tile-part header.
    std::vector<const j2k::Segment*> quantisation;
    // The tile's QCD and QCC come from its own main header. They are moved into its tile-part
    // header because the shared QCD holds the finest step only.
    for (const j2k::Segment& segment : parsed.mainHeader) {
        if (segment.marker == j2k::kQCD || segment.marker == j2k::kQCC) quantisation.push_back(&segment);
    }
    if (parsed.tileParts.empty()) throw std::runtime_error("block coder wrote no tile");
    const std::vector<const j2k::Segment*> none;
    for (const j2k::TilePart& part : parsed.tileParts) {
        // Each stream holds a single tile numbered 0, and AppendTilePart renumbers it as
        // tileIndex.
        if (part.tileIndex != 0) throw std::runtime_error("block coder wrote more than one tile");
        // Only the first tile-part carries the quantisation segments.
        const bool first = &part == &parsed.tileParts.front();
        if (!j2k::AppendTilePart(out, part, tileIndex, first ? quantisation : none)) {
            throw std::runtime_error("a tile is too large for a tile-part");
        }
    }
}
