// The engine's exported boundary: the input is decoded into a sequence of
// calls of all 32 exports, in any order (including orders a host must not
// use), with arbitrary integers and doubles and paths into a scratch
// directory of valid and broken tables and images. No sequence may crash or
// trip a sanitizer; every result stays within its documented values, and
// TiffFree leaves no descriptor open.
#include <tiffio.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "exports/engine_state.h"
#include "quilvane/quilvane.h"
#include "scratch_dir.h"

namespace {

using quilvane::fuzz::Violated;

// Output raster: 1 m per pixel from (1000, 2000), rows running south.
const char kOutputTable[] =
    "Label1 (1000.0,2000.0) (0,0)\nLabel2 (1010.0,2000.0) (10,0)\nLabel3 (1000.0,1990.0) (0,10)\n";
// Sources: raster (0,0) half a pixel off the output grid; one rotated.
const char kSourceTable[] =
    "Label1 (999.5,2000.5) (0,0)\nLabel2 (1009.5,2000.5) (10,0)\nLabel3 (999.5,1990.5) (0,10)\n";
// CR LF line endings, so the piece reader's CR LF folding is exercised, and a fourth point beyond
// the three a fit needs; its raster (0,0) sits at column 11.5, row 3.5 of the output grid.
const char kShiftedTable[] =
    "Label1 (1011.5,1996.5) (0,0)\r\nLabel2 (1021.5,1996.5) (10,0)\r\nLabel3 (1011.5,1986.5) (0,10)\r\n"
    "Label4 (1021.5,1986.5) (10,10)\r\n";
// Raster axes turned by about 15 degrees: ten pixels along a row move 9.659 m east and 2.588 m
// south, and ten down a column move 2.588 m east and 9.659 m south.
const char kRotatedTable[] =
    "Label1 (1005.0,2002.0) (0,0)\nLabel2 (1014.659,1999.412) (10,0)\nLabel3 (1007.588,1992.341) (0,10)\n";

// One fixture image for WriteImage: samples and bits set the pixel layout, tiled chooses 16 by 16
// tiles instead of strips of four rows, and compression goes straight into the TIFF tag.
struct ImageSpec {
    const char* name;
    uint32_t width, height;
    uint16_t samples, bits;
    bool tiled;
    uint16_t compression;
};

// Writes a small TIFF into the scratch directory with every byte derived from its position, so
// rows and tiles differ and a misplaced copy changes the output; an image that cannot be opened is
// reported through Violated.
void WriteImage(const ImageSpec& spec) {
    TIFF* tif = TIFFOpen(quilvane::fuzz::Scratch().File(spec.name).c_str(), "w");
    if (!tif) Violated("cannot write a fixture image");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    if (spec.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        // TIFFTileSize depends on the tile size, samples and bits set above, so those tags must
        // come first; for a 16 by 16 one-sample 8-bit tile it is 256 bytes.
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
        // Tiles start at every multiple of 16 below the size, so 40 by 34 takes three by three
        // tiles, the last column and row of them only partly inside the image.
        for (uint32_t y = 0; y < spec.height; y += 16)
            for (uint32_t x = 0; x < spec.width; x += 16) {
                // The cast wraps the sum modulo 256, giving a repeating byte ramp that differs
                // between neighbouring tiles.
                for (size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<uint8_t>(x + y + i);
                TIFFWriteTile(tif, tile.data(), x, y, 0, 0);
            }
    } else {
        // Four rows per strip, so even the 8-row 16-bit image spans two strips and the 32 by 24
        // one six.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y < spec.height; ++y) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(y * 3 + i);
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
    }
    // Closing writes the directory; an image left open would not be a readable TIFF.
    TIFFClose(tif);
}

// Holds the bytes of victim.tif as MakeFixtures wrote them; victim.tif is also in kOutputPaths, so
// an input may overwrite it, and ResetEngine writes these bytes back.
std::vector<uint8_t> g_victimImage;  // rewritten before every input

void MakeFixtures() {
    // A fixture that cannot be written is reported through Violated, so a missing fixture shows up
    // at start rather than as odd results later.
    auto write = [](const std::string& name, const std::string& text) {
        if (!quilvane::fuzz::WriteFile(quilvane::fuzz::Scratch().File(name), text))
            Violated("cannot write a fixture");
    };
    write("out.txt", kOutputTable);
    write("grey.txt", kSourceTable);
    write("rgb.txt", kShiftedTable);
    write("lzw.txt", kRotatedTable);
    write("tiled.txt", kSourceTable);
    write("deep.txt", kSourceTable);
    write("cut.txt", kShiftedTable);
    write("junk.txt", kSourceTable);
    write("victim.txt", kRotatedTable);
    write("notif.txt", kSourceTable);
    write("ab", kSourceTable);  // too short to name an image beside it
    // Tables for the failure paths: two points are fewer than a fit needs, three points on one
    // line make the fit fail, groups without commas make the control-point line malformed, and an
    // empty file has no points.
    write("two.txt", "Label1 (1,2) (3,4)\nLabel2 (5,6) (7,8)\n");
    write("line.txt", "Label1 (0,0) (0,0)\nLabel2 (1,1) (1,1)\nLabel3 (2,2) (2,2)\n");
    write("bad.txt", "Label1 (1 2) (3 4)\n");
    write("empty.txt", "");
    // Paired with junk.txt: a valid table beside an image file whose bytes after its first few are
    // garbage.
    write("junk.tif", "II*\0\x08\0\0\0\xff\xff garbage");
    // The images vary samples per pixel, bits per sample, compression and strip or tile layout.
    WriteImage({"grey.tif", 32, 24, 1, 8, false, COMPRESSION_NONE});
    WriteImage({"rgb.tif", 20, 20, 3, 8, false, COMPRESSION_NONE});
    WriteImage({"lzw.tif", 24, 24, 3, 8, false, COMPRESSION_LZW});
    WriteImage({"tiled.tif", 40, 34, 1, 8, true, COMPRESSION_NONE});
    WriteImage({"deep.tif", 8, 8, 1, 16, false, COMPRESSION_NONE});
    WriteImage({"victim.tif", 24, 24, 1, 8, false, COMPRESSION_NONE});
    WriteImage({"cut.tif", 24, 24, 1, 8, true, COMPRESSION_NONE});
    // cut.tif is written whole and then cut to half its bytes, leaving a TIFF that ends partway
    // through.
    std::vector<uint8_t> cut = quilvane::fuzz::ReadBytes(quilvane::fuzz::Scratch().File("cut.tif"));
    cut.resize(cut.size() / 2);
    quilvane::fuzz::WriteFile(quilvane::fuzz::Scratch().File("cut.tif"), cut.data(), cut.size());
    // Read after victim.tif is written, so the saved bytes are the complete fixture.
    g_victimImage = quilvane::fuzz::ReadBytes(quilvane::fuzz::Scratch().File("victim.tif"));
    // A device that is always full.
    if (symlink("/dev/full", quilvane::fuzz::Scratch().File("full.kqr").c_str()) != 0)
        Violated("cannot link /dev/full");
}

// Paths relative to the scratch directory (the fuzzer's current directory),
// plus a few that cannot work; nullptr stands for a host passing no string.
const char* const kTablePaths[] = {"out.txt",    "grey.txt",    "rgb.txt",  "lzw.txt",    "tiled.txt",
                                   "deep.txt",   "cut.txt",     "junk.txt", "victim.txt", "notif.txt",
                                   "ab",         "two.txt",     "line.txt", "bad.txt",    "empty.txt",
                                   "absent.txt", "nodir/x.txt", "",         ".",          nullptr};
// o.kqr, o.tif and dump.txt are new files, victim.tif overwrites a fixture, full.kqr leads to
// /dev/full where every write fails, and nodir/o.kqr, the empty path and . cannot be opened for
// writing.
const char* const kOutputPaths[] = {"o.kqr", "o.tif", "victim.tif", "full.kqr", "nodir/o.kqr",
                                    "",      ".",     "dump.txt",   nullptr};

// Turns the input into calls and their arguments; each method consumes bytes from the front, and
// once they run out the provider gives the lowest value of each range, so a short input still
// decodes.
class Decoder {
public:
    Decoder(const uint8_t* data, size_t size) : fdp_(data, size) {}
    bool More() { return fdp_.remaining_bytes() > 0; }
    // One byte per call; the switch takes it modulo 32, and cases that share two exports take the
    // low bit of one more byte to choose.
    uint8_t Op() { return fdp_.ConsumeIntegral<uint8_t>(); }

    // Mostly small values, so that indices, rows and columns hit real data.
    int Int() {
        switch (fdp_.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: return fdp_.ConsumeIntegralInRange<int>(-2, 8);
            case 1: return fdp_.ConsumeIntegralInRange<int>(-40, 80);
            case 2: return fdp_.ConsumeIntegral<int>();
            default: {
                const int special[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};
                return special[fdp_.ConsumeIntegralInRange<size_t>(0, 6)];
            }
        }
    }
    // 950 to 2050 covers the fixtures' map coordinates (between 999.5 and 2002 m), then any
    // double, then NaN, both infinities, the largest double, the smallest negative subnormal and
    // negative zero.
    double Double() {
        switch (fdp_.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: return fdp_.ConsumeFloatingPointInRange<double>(950.0, 2050.0);
            case 1: return fdp_.ConsumeFloatingPoint<double>();
            default: {
                const double special[] = {
                    std::numeric_limits<double>::quiet_NaN(),   std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(),   std::numeric_limits<double>::max(),
                    -std::numeric_limits<double>::denorm_min(), -0.0};
                return special[fdp_.ConsumeIntegralInRange<size_t>(0, 5)];
            }
        }
    }
    // Line widths: real ones, plus two a host could pass by mistake that the
    // engine must refuse; widths in between only cost memory, not coverage.
    unsigned Width() {
        // Up to 80 covers every fixture width (at most 40) with room beyond it.
        if (fdp_.ConsumeBool()) return fdp_.ConsumeIntegralInRange<unsigned>(0, 80);
        const unsigned special[] = {0u, 1u, 4096u, 65536u, 0x80000000u, 0xFFFFFFFFu};
        return special[fdp_.ConsumeIntegralInRange<size_t>(0, 5)];
    }
    const char* TablePath() { return fdp_.PickValueInArray(kTablePaths); }
    const char* OutputPath() { return fdp_.PickValueInArray(kOutputPaths); }

private:
    FuzzedDataProvider fdp_;
};

// QUILVANE_FUZZ_TRACE=1 prints every call and its result, to turn a crash
// input into a readable call sequence.
void Trace(const char* format, ...) {
    // Read once, on the first call, so the environment is not looked up for every traced call.
    static const bool enabled = std::getenv("QUILVANE_FUZZ_TRACE") != nullptr;
    if (!enabled) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// A null pointer for %s is undefined in C, so null paths print as (null).
const char* Show(const char* path) { return path ? path : "(null)"; }

using quilvane::fuzz::OpenDescriptors;

// Puts the engine and victim.tif back to one starting state before each input, so a crash
// reproduces from its input alone.
void ResetEngine() {
    // TiffFree first releases whatever the previous input left open, then TiffInit runs as a host
    // would begin.
    TiffFree();
    TiffInit();
    // TiffFree keeps the output table's coefficients and the line width by
    // design; start every input from the state right after load instead.
    quilvane::Engine().NewTable = quilvane::CGeoTable();
    quilvane::Engine().LineWidth = 0;
    // An earlier input may have overwritten victim.tif through an output path; its original bytes
    // are written back.
    quilvane::fuzz::WriteFile(quilvane::fuzz::Scratch().File("victim.tif"), g_victimImage.data(),
                              g_victimImage.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Fixtures are written once per process; every input then reads them from the scratch
    // directory.
    MakeFixtures();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Relative paths name files in the scratch directory.
    quilvane::fuzz::CurrentDir scratch(quilvane::fuzz::Scratch().Path());
    ResetEngine();
    // Counted after ResetEngine, so descriptors held from before this input do not count; only
    // those this input's calls leave open after the final TiffFree do.
    const int descriptorsBefore = OpenDescriptors();
    Decoder in(data, size);
    // What the host can know of the engine's state from the results so far.
    int tables = 0;        // successful TiffAddTable calls since the last TiffFree
    bool rawOpen = false;  // a raw row file is open
    // An output TIFF is open, is not, or may be: a refused row leaves it
    // open, a row that failed to write closes it, and both answer 0.
    enum class Tiff { Closed, Open, Unknown } tiff = Tiff::Closed;

    // The loop ends once every byte is consumed; argument reads past the end still return the
    // lowest values, so the last call always gets all its arguments.
    while (in.More()) {
        switch (in.Op() % 32) {
            case 0: {
                const char* path = in.TablePath();
                int r = TiffAddTable(path);
                Trace("TiffAddTable(%s) = %d", Show(path), r);
                // A successful add answers the new table's 0-based index, which must equal the
                // successes so far: after two accepted tables the third must answer 2; -1 is a
                // refusal and leaves the count.
                if (r != -1 && r != tables) Violated("TiffAddTable index");
                if (r != -1) ++tables;
                break;
            }
            case 1: {
                int t = in.Int();
                int r = TiffCheckRectify(t);
                Trace("TiffCheckRectify(%d) = %d", t, r);
                if (r != 0 && r != 1) Violated("TiffCheckRectify result");
                // 1 is allowed only for the index of an added table; 0 passes for any index.
                if (r == 1 && (t < 0 || t >= tables)) Violated("TiffCheckRectify on a bad index");
                break;
            }
            case 2:
                Trace("TiffCloseAllRasters()");
                // Closing all rasters closes both the raw row file and the output TIFF in the
                // model, so later checks start from nothing open.
                TiffCloseAllRasters();
                rawOpen = false;
                tiff = Tiff::Closed;
                break;
            case 3:
                Trace("TiffCloseNewRaster()");
                TiffCloseNewRaster();
                tiff = Tiff::Closed;
                break;
            case 4: {
                int r = TiffCloseTmpRaster();
                Trace("TiffCloseTmpRaster() = %d", r);
                if (r != 0 && r != -1) Violated("TiffCloseTmpRaster result");
                // Closing with nothing open must answer 0; either answer closes the raw row file
                // in the model.
                if (!rawOpen && r != 0) Violated("TiffCloseTmpRaster failed with nothing open");
                rawOpen = false;
                break;
            }
            case 5: {
                const char* path = in.TablePath();
                int r = TiffCreateFile(path);
                Trace("TiffCreateFile(%s) = %d", Show(path), r);
                // TiffCreateFile gets table paths, valid or not, and only its result range is
                // checked.
                if (r != 0 && r != 1) Violated("TiffCreateFile result");
                break;
            }
            case 6: {
                const char* path = in.OutputPath();
                int w = in.Int();
                int h = in.Int();
                int r = TiffCreateNewRaster(path, w, h);
                Trace("TiffCreateNewRaster(%s, %d, %d) = %d", Show(path), w, h, r);
                if (r != 0 && r != 1) Violated("TiffCreateNewRaster result");
                // While an output TIFF is known to be open, a new one must be refused; from
                // Unknown either answer passes and 1 makes it Open.
                if (tiff == Tiff::Open && r != 0) Violated("a second output TIFF was created");
                if (r == 1) tiff = Tiff::Open;
                break;
            }
            case 7: {
                const char* path = in.OutputPath();
                int r = TiffCreateTmpRaster(path);
                Trace("TiffCreateTmpRaster(%s) = %d", Show(path), r);
                if (r != 0 && r != 1) Violated("TiffCreateTmpRaster result");
                // Every path of the table but these can be opened for writing,
                // so a refusal means a raw row file is still open.
                const bool openable =
                    path && *path && std::string(path) != "." && std::string(path) != "nodir/o.kqr";
                // The answer is fixed: with no raw row file open and an openable path it must be
                // 1, otherwise 0; full.kqr counts as openable, since /dev/full accepts an open and
                // fails only on writes.
                if (r != (!rawOpen && openable ? 1 : 0))
                    Violated("TiffCreateTmpRaster accepted or refused wrongly");
                // Once open, the raw row file stays open in the model until a close, TiffInit or
                // TiffFree.
                rawOpen = rawOpen || r == 1;
                break;
            }
            case 8: {
                const char* path = in.OutputPath();
                int r = TiffDumpAll(path);
                Trace("TiffDumpAll(%s) = %d", Show(path), r);
                // Only the two documented answers pass, for every output path including null and
                // /dev/full.
                if (r != 0 && r != -1) Violated("TiffDumpAll result");
                break;
            }
            case 9: {
                int w = in.Int();
                int r = TiffDumpCurLine(w);
                Trace("TiffDumpCurLine(%d) = %d", w, r);
                if (r != 0 && r != 1) Violated("TiffDumpCurLine result");
                // Writing a line needs a raw row file, so 1 with none open is wrong; 0 passes
                // either way, since a write to full.kqr can fail.
                if (!rawOpen && r != 0) Violated("TiffDumpCurLine wrote with no raw row file");
                break;
            }
            case 10: {
                int row = in.Int();
                int r = TiffDumpCurLineToTiff(row);
                Trace("TiffDumpCurLineToTiff(%d) = %d", row, r);
                if (r != 0 && r != 1) Violated("TiffDumpCurLineToTiff result");
                // With no output TIFF, a row must not be written; in Unknown both answers pass.
                if (tiff == Tiff::Closed && r != 0)
                    Violated("TiffDumpCurLineToTiff wrote with no output TIFF");
                // 1 keeps the state Open; from Unknown only a create answering 1 or a close,
                // TiffInit or TiffFree settles it again.
                if (r == 0 && tiff == Tiff::Open) tiff = Tiff::Unknown;
                break;
            }
            case 11:
                Trace("TiffFree()");
                TiffFree();
                tables = 0;
                rawOpen = false;
                tiff = Tiff::Closed;
                break;
            case 12:
            case 13: {
                int t = in.Int();
                // The low bit of one more byte picks height or width, so cases 12 and 13 call the
                // same pair.
                const bool height = in.Op() & 1;
                unsigned r = height ? TiffGetImageHeight(t) : TiffGetImageWidth(t);
                Trace("TiffGetImage%s(%d) = %u", height ? "Height" : "Width", t, r);
                // A nonzero size is allowed only for an added table's index; 0 passes for any
                // index.
                if (r != 0 && (t < 0 || t >= tables)) Violated("image size for a bad index");
                break;
            }
            case 14: {
                int k = in.Int();
                // The coefficient getters and the new-raster conversions are only traced: no value
                // is checked, so these calls must only not crash or trip a sanitizer.
                Trace("TiffGetMiddleAm2r(%d) = %g", k, TiffGetMiddleAm2r(k));
                break;
            }
            case 15: {
                int k = in.Int();
                Trace("TiffGetMiddleAr2m(%d) = %g", k, TiffGetMiddleAr2m(k));
                break;
            }
            case 16: {
                int k = in.Int();
                Trace("TiffGetMiddleBm2r(%d) = %g", k, TiffGetMiddleBm2r(k));
                break;
            }
            case 17: {
                int k = in.Int();
                Trace("TiffGetMiddleBr2m(%d) = %g", k, TiffGetMiddleBr2m(k));
                break;
            }
            case 18: {
                double x = in.Double();
                double y = in.Double();
                // The doubles include NaN, infinities and the largest double, the values
                // RasterIndex turns into INT32_MIN.
                Trace("TiffGetNewXByMeters(%g, %g) = %d", x, y, TiffGetNewXByMeters(x, y));
                break;
            }
            case 19: {
                int x = in.Int();
                int y = in.Int();
                Trace("TiffGetNewXByRaster(%d, %d) = %g", x, y, TiffGetNewXByRaster(x, y));
                break;
            }
            case 20: {
                double x = in.Double();
                double y = in.Double();
                Trace("TiffGetNewYByMeters(%g, %g) = %d", x, y, TiffGetNewYByMeters(x, y));
                break;
            }
            case 21: {
                int x = in.Int();
                int y = in.Int();
                Trace("TiffGetNewYByRaster(%d, %d) = %g", x, y, TiffGetNewYByRaster(x, y));
                break;
            }
            case 22: {
                int r = TiffGetSamplesCount();
                Trace("TiffGetSamplesCount() = %d", r);
                // The sample count must fit the 16-bit range of a TIFF samples-per-pixel field.
                if (r < 0 || r > 65535) Violated("TiffGetSamplesCount range");
                break;
            }
            case 23:
            case 25: {
                int t = in.Int();
                double x = in.Double();
                double y = in.Double();
                const bool column = in.Op() & 1;
                int r = column ? TiffGetXByMeters(t, x, y) : TiffGetYByMeters(t, x, y);
                Trace("TiffGet%cByMeters(%d, %g, %g) = %d", column ? 'X' : 'Y', t, x, y, r);
                // A nonzero pixel for an unknown index is wrong; 0 passes for any index, since it
                // can also be a real column or row.
                if (r != 0 && (t < 0 || t >= tables)) Violated("map query for a bad index");
                break;
            }
            case 24:
            case 26: {
                int t = in.Int();
                int x = in.Int();
                int y = in.Int();
                const bool mapX = in.Op() & 1;
                double r = mapX ? TiffGetXByRaster(t, x, y) : TiffGetYByRaster(t, x, y);
                Trace("TiffGet%cByRaster(%d, %d, %d) = %g", mapX ? 'X' : 'Y', t, x, y, r);
                // NaN compares unequal to 0.0, so a NaN for a bad index is flagged too.
                if (r != 0.0 && (t < 0 || t >= tables)) Violated("raster query for a bad index");
                break;
            }
            case 27:
                Trace("TiffInit()");
                // TiffInit must answer 1 whenever called; it resets the raw row file and output
                // TIFF in the model but not the table count, so tables added before it still
                // count.
                if (TiffInit() != 1) Violated("TiffInit result");
                rawOpen = false;
                tiff = Tiff::Closed;
                break;
            case 28: {
                int outStart = in.Int();
                int outEnd = in.Int();
                int t = in.Int();
                int srcRow = in.Int();
                int srcStart = in.Int();
                int srcEnd = in.Int();
                Trace("TiffInsertRowData(%d, %d, %d, %d, %d, %d)", outStart, outEnd, t, srcRow, srcStart,
                      srcEnd);
                // Only crashes and sanitizer reports are checked here, with ranges that may be
                // reversed, negative or far outside every image.
                TiffInsertRowData(outStart, outEnd, t, srcRow, srcStart, srcEnd);
                break;
            }
            case 29: {
                unsigned w = in.Width();
                Trace("TiffMakeNewLine(%u)", w);
                // Every width, from 0 to 80 and each special one, must answer -1.
                if (TiffMakeNewLine(w) != -1) Violated("TiffMakeNewLine result");
                break;
            }
            case 30: {
                int r = TiffOpenAllRasters();
                Trace("TiffOpenAllRasters() = %d", r);
                // 1 exactly when a table was added since the last TiffFree, even one whose image
                // is missing or broken; 0 with no tables.
                if (r != (tables > 0 ? 1 : 0)) Violated("TiffOpenAllRasters result");
                break;
            }
            case 31: {
                int t = in.Int();
                int row = in.Int();
                Trace("TiffTransfomRow(%d, %d)", t, row);
                // Any table index and row, checked only for crashes and sanitizer reports.
                TiffTransfomRow(t, row);
                break;
            }
        }
    }

    // A final TiffFree must release everything the input opened; more descriptors than at the
    // start means one stayed open.
    TiffFree();
    if (OpenDescriptors() > descriptorsBefore) Violated("a descriptor stays open after TiffFree");
    return 0;
}
