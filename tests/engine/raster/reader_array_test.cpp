// ReaderArray::OpenAll: sources past the pool's room are examined on several
// threads, yet every reader ends as if opened one by one, in list order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster/craster_reader.h"
#include "raster/reader_array.h"
#include "raster_fixtures.h"
#include "support/descriptors.h"

using namespace quilvane::test;
using quilvane::CRasterReader;
using quilvane::ReaderArray;

namespace {

// What a reader shows after opening, for comparing two ways of opening.
struct Outcome {
    bool open = false;
    bool holdsHandle = false;
    uint32_t width = 0, height = 0;
    std::string why;
    bool operator==(const Outcome& o) const {
        return open == o.open && width == o.width && height == o.height && why == o.why;
    }
};

Outcome Of(const CRasterReader& r) {
    return {r.IsOpen(), r.HoldsHandle(), r.GetWidth(), r.GetHeight(), r.OpenStatus().message()};
}

struct Sources {
    TempDir dir;
    std::vector<ImageSpec> specs;  // by kind; see PathOf
    std::vector<std::string> kinds;

    Sources() {
        ImageSpec rgb;
        rgb.width = 11;
        rgb.height = 7;
        rgb.samples = 3;
        rgb.rowsPerStrip = 3;
        ImageSpec lzw = rgb;
        lzw.compression = COMPRESSION_LZW;
        lzw.width = 5;
        lzw.seed = 4;
        ImageSpec grey = rgb;
        grey.samples = 1;  // refused: the first source is RGB
        ImageSpec tiled = rgb;
        tiled.width = 40;
        tiled.tileWidth = tiled.tileLength = 16;
        tiled.seed = 9;
        for (const auto& [name, spec] : {std::pair<const char*, ImageSpec>{"rgb.tif", rgb},
                                         {"lzw.tif", lzw},
                                         {"grey.tif", grey},
                                         {"tiled.tif", tiled}}) {
            EXPECT_TRUE(WriteImage(dir.File(name), spec));
            kinds.push_back(name);
            specs.push_back(spec);
        }
        std::FILE* text = std::fopen(dir.File("not-a-tiff.tif").c_str(), "wb");
        std::fputs("Label1 (0,0) (0,0)\n", text);
        std::fclose(text);
        kinds.push_back("not-a-tiff.tif");
        kinds.push_back("missing.tif");
        kinds.push_back("");  // a table name too short to have an image
    }
    // Source i cycles through the kinds, beginning with an RGB image.
    std::string PathOf(int32_t i) const {
        const std::string& kind = kinds[size_t(i) % kinds.size()];
        return kind.empty() ? kind : dir.File(kind);
    }
};

// Past two rounds of examined sources, through a pool of three handles:
// each reader as a lone reader opened on the same path finds it, rows as
// written, the first sources holding their handles, no file left open.
TEST(ReaderArray, OpeningManyAtOnceEndsAsOneByOne) {
    Sources sources;
    constexpr int32_t kSources = 1300;
    const int descriptorsBefore = OpenDescriptors();
    ReaderArray readers(kSources, size_t(1) << 20, 3);
    ASSERT_EQ(readers.OpenAll([&](int32_t i) { return sources.PathOf(i); }), 3);
    EXPECT_EQ(readers.Handles().OpenCount(), 3u);
    EXPECT_LE(OpenDescriptors(), descriptorsBefore + 3);

    std::vector<Outcome> alone(sources.kinds.size());
    for (size_t k = 0; k < sources.kinds.size(); ++k) {
        CRasterReader reader;
        const std::string path = sources.PathOf(int32_t(k));
        if (!path.empty()) reader.Open(path, 3);
        alone[k] = Of(reader);
    }
    int holding = 0;
    for (int32_t i = 0; i < kSources; ++i) {
        const Outcome got = Of(*readers.At(i));
        const size_t kind = size_t(i) % sources.kinds.size();
        ASSERT_EQ(got, alone[kind]) << "source " << i << " (" << sources.kinds[kind] << "): " << got.why;
        holding += got.holdsHandle;
        if (got.holdsHandle) {
            EXPECT_LT(i, 6) << "a later source took a handle before it was read";
        }
    }
    EXPECT_EQ(holding, 3);
    for (int32_t i : {0, 1, 701, 1296}) {
        CRasterReader& r = *readers.At(i);
        const ImageSpec& spec = sources.specs[size_t(i) % sources.kinds.size()];
        for (uint32_t y : {0u, spec.height - 1}) {
            const uint8_t* row = r.RowData(y);
            ASSERT_NE(row, nullptr) << i;
            EXPECT_EQ(std::vector<uint8_t>(row, row + r.RowBytes()), ExpectedRow(spec, y)) << i;
        }
    }
    readers.CloseAll();
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

// The first source sets the samples every other must have: when it does not
// open, none is opened.
TEST(ReaderArray, NothingOpensAfterAFirstSourceThatDoesNot) {
    Sources sources;
    ReaderArray readers(600, size_t(1) << 20, 2);
    EXPECT_EQ(readers.OpenAll(
                  [&](int32_t i) { return i == 0 ? sources.dir.File("missing.tif") : sources.PathOf(0); }),
              0);
    for (int32_t i = 0; i < readers.Size(); ++i) ASSERT_FALSE(readers.At(i)->IsOpen()) << i;
    EXPECT_NE(readers.At(0)->OpenStatus().message().find("No such file"), std::string::npos);
}

}  // namespace
