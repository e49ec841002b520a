/*
 * Checks PositionalFileReader, which answers seeks and reads on one file and keeps small reads in
 * an in-memory chunk: kOpeningChunk at first, and no more than kLaterChunk after ReleaseChunk. One
 * test runs a script of seeks and reads on a patterned file and checks every answer against the
 * expected slice of bytes. Another cuts the file short after it is opened, to show that chunked
 * reads come from memory. A third checks the errors. The last one decodes TIFF images opened
 * through TiffFile and compares them with libtiff reading the same file on its own, including
 * files that CutFile has damaged.
 */
#include "common/positional_file_reader.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/source_image_check.h"
#include "common/tiff_file.h"
#include "support/temp_dir.h"
#include "support/tiff_images.h"

namespace quilvane::test {
namespace {

constexpr size_t kChunk = PositionalFileReader::kOpeningChunk;

// i * 131 alone would repeat every 256 bytes. The i >> 9 term adds one every 512 bytes, so a read
// that lands a multiple of 512 bytes off its place gets other bytes.
std::string PatternBytes(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 131 + (i >> 9)) & 0xFF);
    return bytes;
}

// Every read answers as the file's bytes say, whether it is served from the
// chunk, refills it, straddles its end, goes straight to the file or runs
// past the end; seeks move only the position.
TEST(PositionalFileReader, ReadsWhatTheFileHolds) {
    TempDir dir;
    const std::string path = dir.File("bytes.bin");
    // Two chunks plus 1000 bytes leaves room for reads across a chunk end and beyond the first
    // chunk.
    const std::string bytes = PatternBytes(2 * kChunk + 1000);
    WriteFile(path, bytes);
    const int64_t size = int64_t(bytes.size());

    // offset and whence follow lseek. releaseFirst drops the chunk before the step seeks.
    struct Step {
        const char* what;
        int64_t offset;
        int whence;
        size_t count;
        bool releaseFirst;
    };
    // All steps run in order on one reader. After "next_to_it" the position is 10, so
    // "back_from_here" reads 4 bytes at 4. "past_the_end" gets 5 of its 100 bytes, and
    // "beyond_the_end" (size + 10) gets none. "across_a_later_chunk" straddles offset 70000 +
    // kLaterChunk.
    const Step steps[] = {
        {"header", 0, SEEK_SET, 8, false},
        {"next_to_it", 8, SEEK_SET, 2, false},
        {"back_from_here", -6, SEEK_CUR, 4, false},
        {"across_the_chunk_end", int64_t(kChunk) - 3, SEEK_SET, 10, false},
        {"strip_as_large_as_a_chunk", 100, SEEK_SET, kChunk, false},
        {"past_the_end", -5, SEEK_END, 100, false},
        {"at_the_end", 0, SEEK_END, 4, false},
        {"beyond_the_end", 10, SEEK_END, 4, false},
        {"small_after_release", 70000, SEEK_SET, 12, true},
        {"across_a_later_chunk", int64_t(70000 + PositionalFileReader::kLaterChunk) - 2, SEEK_SET, 8, false},
        {"large_after_release", 1, SEEK_SET, 3 * kChunk, true},
    };
    PositionalFileReader reader;
    ASSERT_TRUE(reader.Open(path).ok());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.releaseFirst) {
            reader.ReleaseChunk();
            EXPECT_EQ(reader.ChunkBytes(), 0u);
        }
        const int64_t at = reader.Seek(step.offset, step.whence);
        ASSERT_GE(at, 0);
        std::vector<char> out(step.count, '\x5A');
        const int64_t got = reader.Read(out.data(), out.size());
        // count clamped to the bytes left after at, and never below 0. At size - 5 with count 100
        // this gives 5.
        const int64_t want = std::max<int64_t>(0, std::min<int64_t>(int64_t(step.count), size - at));
        ASSERT_EQ(got, want);
        EXPECT_EQ(std::string(out.data(), size_t(got)),
                  bytes.substr(size_t(std::min(at, size)), size_t(want)));
        EXPECT_EQ(reader.Seek(0, SEEK_CUR), at + got);
        // Even a read of 3 * kChunk leaves the chunk within its bound, so large reads do not grow
        // it. Only a step that released first is held to kLaterChunk.
        EXPECT_LE(reader.ChunkBytes(), step.releaseFirst ? PositionalFileReader::kLaterChunk : kChunk);
    }
    EXPECT_EQ(reader.Size(), size);
    EXPECT_EQ(reader.Seek(-1, SEEK_SET), -1);
    EXPECT_EQ(reader.Seek(-size - 1, SEEK_END), -1);
    EXPECT_EQ(reader.Close(), 0);
    // A second Close still returns 0, and a read after closing returns -1.
    EXPECT_EQ(reader.Close(), 0);
    char byte;
    EXPECT_EQ(reader.Read(&byte, 1), -1);
}

// Small reads within the chunk read from memory: the file cut short after the
// first read does not change them, while a read beyond the chunk sees the cut.
TEST(PositionalFileReader, SmallReadsComeFromOneChunk) {
    TempDir dir;
    const std::string path = dir.File("cut.bin");
    const std::string bytes = PatternBytes(kChunk + 500);
    WriteFile(path, bytes);
    PositionalFileReader reader;
    ASSERT_TRUE(reader.Open(path).ok());
    char head[8];
    ASSERT_EQ(reader.Read(head, sizeof head), 8);
    // The first read has loaded the chunk. Only 16 bytes of the file remain from here on.
    std::filesystem::resize_file(path, 16);
    char later[6];
    ASSERT_EQ(reader.Seek(int64_t(kChunk) - 6, SEEK_SET), int64_t(kChunk) - 6);
    ASSERT_EQ(reader.Read(later, sizeof later), 6);
    // This read ends at the chunk's last byte and still returns the bytes from before the cut.
    EXPECT_EQ(std::string(later, 6), bytes.substr(kChunk - 6, 6));
    // The position is now kChunk, past the chunk, so the read goes to the cut file and finds its
    // end.
    EXPECT_EQ(reader.Read(later, sizeof later), 0);
}

TEST(PositionalFileReader, SaysWhyAFileDoesNotOpenOrRead) {
    TempDir dir;
    PositionalFileReader reader;
    const Status missing = reader.Open(dir.File("missing.bin"));
    EXPECT_EQ(missing.code(), StatusCode::kNotFound);
    // The message is the system's own text for the error, without the path.
    EXPECT_EQ(missing.message(), "No such file or directory");
    EXPECT_FALSE(reader.IsOpen());
    // A directory opens for reading on POSIX, then refuses to be read.
    if (reader.Open(dir.Path()).ok()) {
        char byte;
        EXPECT_EQ(reader.Read(&byte, 1), -1);
    }
}

// libtiff's answers through the buffered reader, against its own file access
// as the reference: every strip or tile decodes to the same bytes with the
// same count, and a file shorter than its header claims fails in the same
// places with the same messages.
struct Decoded {
    // One entry in counts and blocks per strip or tile. openError is filled only when the
    // reference open fails.
    bool opened = false;
    std::string openError;
    std::vector<tmsize_t> counts;
    std::vector<std::vector<uint8_t>> blocks;
};

// Each block gets a buffer of the full strip or tile size, and the count is libtiff's return: a
// byte count, or negative on failure. A null TIFF gives opened false and no blocks.
Decoded DecodeAll(TIFF* tif) {
    Decoded d;
    d.opened = tif != nullptr;
    if (!tif) return d;
    const bool tiled = TIFFIsTiled(tif);
    const uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    for (uint32_t i = 0; i < n; ++i) {
        std::vector<uint8_t> block(size_t(size), 0);
        d.counts.push_back(tiled ? TIFFReadEncodedTile(tif, i, block.data(), size)
                                 : TIFFReadEncodedStrip(tif, i, block.data(), size));
        d.blocks.push_back(std::move(block));
    }
    return d;
}

// Last error text from the reference open. It is cleared before each open.
std::string g_referenceError;

// Messages longer than 511 characters are cut by vsnprintf. Returning 1 keeps libtiff from also
// calling its global handler.
int KeepError(TIFF*, void*, const char*, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    g_referenceError = text;
    return 1;
}
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The handlers go in through open options, so errors raised during the open itself are caught. The
// options can be freed once TIFFOpenExt returns.
Decoded Reference(const std::string& path) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, KeepError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, Quiet, nullptr);
    g_referenceError.clear();
    TIFF* tif = TIFFOpenExt(path.c_str(), "r", opts);
    TIFFOpenOptionsFree(opts);
    Decoded d = DecodeAll(tif);
    if (!tif) d.openError = g_referenceError;
    if (tif) TIFFClose(tif);
    return d;
}

enum class Cut { kNone, kHeader, kPixels };

// Cuts the header short, or keeps the first half of the pixel bytes of a
// little-endian classic TIFF written by libtiff (its one directory last) and
// puts the directory right after them, its own data moved along: the blocks
// past the half are then missing or hold other bytes.
bool CutFile(const std::string& path, Cut cut) {
    std::string bytes = ReadFile(path);
    // Five bytes is shorter than the 8-byte classic header, so the open fails.
    if (cut == Cut::kHeader) return WriteFile(path, bytes.substr(0, 5));
    auto u16 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // In a classic TIFF, bytes 4 to 7 hold the first directory's offset.
    const size_t directory = u32(4);
    const size_t keep = directory / 2;
    // The cut is refused for big-endian files, for a keep that would reach into the header, and
    // for a directory past the file's end.
    if (bytes.compare(0, 2, "II") != 0 || keep < 8 || directory + 2 > bytes.size()) return false;
    std::string tail = bytes.substr(directory);
    auto put32 = [](std::string& to, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) to[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    // Byte size of each TIFF field type from 1 to 12. Type 0 is not a valid type.
    static const uint32_t kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    const uint32_t entries = u16(directory);
    for (uint32_t i = 0; i < entries; ++i) {
        // Each 12-byte entry follows the 2-byte entry count: tag, type, count, then the value or
        // its offset.
        const size_t entry = 2 + 12 * size_t(i);
        const uint32_t type = u16(directory + entry + 2);
        const uint32_t count = u32(directory + entry + 4);
        if (type >= 13) return false;
        // A value wider than 4 bytes is stored elsewhere and moves with the tail. For a directory
        // at 10000 with keep 5000, an offset of 10200 becomes 5200. The strip or tile offsets
        // inside such arrays are left unchanged, so blocks past keep now point into the directory
        // or past the end.
        if (uint64_t(kTypeBytes[type]) * count > 4)
            put32(tail, entry + 8, uint32_t(u32(directory + entry + 8) - directory + keep));
    }
    bytes.resize(keep);
    // The header now points to the directory at its new place.
    put32(bytes, 4, uint32_t(keep));
    return WriteFile(path, bytes + tail);
}

TEST(PositionalFileReader, LibtiffDecodesThroughItAsFromTheFile) {
    TempDir dir;
    auto image = [](uint32_t w, uint32_t h, uint16_t samples, uint16_t compression, uint32_t rps,
                    uint32_t tile) {
        ImageSpec s;
        s.width = w;
        s.height = h;
        s.samples = samples;
        s.compression = compression;
        s.rowsPerStrip = rps;
        s.tileWidth = s.tileLength = tile;
        return s;
    };
    struct Case {
        const char* name;
        ImageSpec spec;
        Cut cut;
    };
    // One strip of strips_larger_than_a_chunk holds 400 * 3 * 100 = 120000 bytes. The strip cases
    // pass a tile side of 0, and the tiled cases pass 0 rows per strip.
    const Case cases[] = {
        {"small_rgb_strips", image(60, 60, 3, COMPRESSION_NONE, 45, 0), Cut::kNone},
        {"strips_larger_than_a_chunk", image(400, 300, 3, COMPRESSION_NONE, 100, 0), Cut::kNone},
        {"tiles_with_edges", image(100, 70, 1, COMPRESSION_NONE, 0, 32), Cut::kNone},
        {"lzw_strips", image(300, 200, 3, COMPRESSION_LZW, 16, 0), Cut::kNone},
        {"deflate_tiles", image(90, 90, 3, COMPRESSION_ADOBE_DEFLATE, 0, 16), Cut::kNone},
        {"cut_in_the_pixels", image(400, 300, 3, COMPRESSION_NONE, 100, 0), Cut::kPixels},
        {"cut_in_lzw_tiles", image(200, 200, 1, COMPRESSION_LZW, 0, 64), Cut::kPixels},
        {"cut_in_the_header", image(60, 60, 3, COMPRESSION_NONE, 45, 0), Cut::kHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".tif");
        ASSERT_TRUE(WriteImage(path, c.spec));
        if (c.cut != Cut::kNone) {
            ASSERT_TRUE(CutFile(path, c.cut));
        }
        const Decoded want = Reference(path);
        TiffFile tiff;
        const Status opened = tiff.Open(path, kSourceReadMode);
        ASSERT_EQ(opened.ok(), want.opened) << opened.message();
        if (!want.opened) {
            // The engine's message must appear within libtiff's own error text.
            EXPECT_NE(want.openError.find(opened.message()), std::string::npos)
                << opened.message() << " / " << want.openError;
            continue;
        }
        const Decoded got = DecodeAll(tiff.Get());
        EXPECT_EQ(got.counts, want.counts);
        // What a failed block holds is libtiff's business.
        for (size_t i = 0; i < got.blocks.size() && i < want.blocks.size(); ++i)
            if (want.counts[i] > 0) {
                EXPECT_TRUE(got.blocks[i] == want.blocks[i]) << "block " << i;
            }
        if (c.cut == Cut::kNone) {
            for (tmsize_t n : got.counts) EXPECT_GT(n, 0);
        } else {
            bool someFailed = false;
            for (tmsize_t n : got.counts) someFailed = someFailed || n < 0;
            // A cut that leaves every block readable shows that CutFile missed the pixels.
            EXPECT_TRUE(someFailed) << "the cut lost no block";
        }
        tiff.ReleaseReadBuffer();
        // After the release, the reader holds no buffer bytes.
        EXPECT_EQ(tiff.ReadBufferBytes(), 0u);
    }
}

}  // namespace
}  // namespace quilvane::test
