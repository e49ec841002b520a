// quilvane-mosaic with the engine and both converters on the generated sample
// data: every output form against the generator's expected mosaic.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "pnm_image.h"
#include "support/grid_table.h"
#include "support/quilvane_loader.h"

namespace quilvane::test {
namespace {

// Standard error holds nothing but warnings.
bool OnlyWarnings(const std::string& err) {
    // Each line of the stream is checked separately, and rfind with start position 0 matches the
    // prefix only at the very start of the line. An empty string yields no lines, so it counts as
    // only warnings and returns true.
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("quilvane-mosaic: warning: ", 0) != 0) return false;
    return true;
}

// Sample data is generated once for the whole suite. Every case then reads the same expected
// mosaic, the six source tables and the output table under data_, and writes its results into its
// own subdirectory of root_.
class MosaicEndToEnd : public ::testing::Test {
protected:
    // This runs the sample data generator, loads expected.tif and reads sources.lst in order. A
    // failed assertion ends this setup early, leaving the shared members only partly filled.
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<TempDir>();
        root_ = scratch_->Path();
        data_ = root_ + "/data";
        const ChildResult gen = RunProgram(QUILVANE_SAMPLEDATA, {data_});
        ASSERT_EQ(gen.exitCode, 0) << gen.err;
        // expected.tif is the generator's mosaic. Later cases compare its pixel bytes, width,
        // height and sample count with each output.
        expected_ = ReadTiff(data_ + "/expected.tif");
        ASSERT_TRUE(expected_.readable);
        std::ifstream list(data_ + "/sources.lst");
        // Blank lines are skipped, and each listed name is taken as relative to the data
        // directory.
        for (std::string line; std::getline(list, line);)
            if (!line.empty()) sources_.push_back(data_ + "/" + line);
        // The cases below depend on exactly six sources. The dump check expects 5 × (6 + 1) = 35
        // lines, and several cases take sources_[0] as their table.
        ASSERT_EQ(sources_.size(), 6u);
    }
    // This destroys the scratch directory object only after every case in the suite has run.
    static void TearDownTestSuite() { scratch_.reset(); }

    // A fresh output directory per case.
    static std::string OutputDir(const std::string& name) {
        // The result of mkdir is not checked, so asking again for the same name reuses the
        // existing directory and its contents. A nested name such as "permissions/read-only" needs
        // its parent created first.
        const std::string dir = root_ + "/" + name;
        mkdir(dir.c_str(), 0755);
        return dir;
    }

    // The program expects the output table first, then every source table in list order, then the
    // options. Callers pass only the options.
    static ChildResult Mosaic(std::vector<std::string> options) {
        std::vector<std::string> args{data_ + "/output.txt"};
        args.insert(args.end(), sources_.begin(), sources_.end());
        args.insert(args.end(), options.begin(), options.end());
        return RunProgram(QUILVANE_MOSAIC, args);
    }

    // Whitespace-separated numbers are read until the first token that is not a number or until
    // end of file.
    static std::vector<double> WorldValues(const std::string& path) {
        std::ifstream in(path);
        std::vector<double> v;
        for (double x; in >> x;) v.push_back(x);
        return v;
    }

    // Both world files must hold exactly six numbers. Each value may differ from the generator's
    // by at most 1e-6, and a failure names the line, counted from 1.
    static void ExpectWorldFile(const std::string& path) {
        const std::vector<double> got = WorldValues(path);
        const std::vector<double> want = WorldValues(data_ + "/expected.tfw");
        ASSERT_EQ(want.size(), 6u);
        ASSERT_EQ(got.size(), 6u) << path;
        for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << "world file line " << k + 1;
    }

    // Decodes a compressed mosaic with OpenJPEG's own tool and compares it
    // with `expected`: same size and samples, PSNR above 25 dB.
    static void ExpectDecodesCloseTo(const std::string& image, const TiffImage& expected) {
        // The decompressor path is set at build time. When it is empty, GTEST_SKIP marks the test
        // skipped and returns from this helper.
        if (std::string(QUILVANE_OPJ_DECOMPRESS).empty()) GTEST_SKIP() << "opj_decompress not found";
        // The decoded files go beside the image: everything before the last '/' of its path is the
        // directory.
        const std::string dir = image.substr(0, image.rfind('/'));
        // The extension picks the decoder's output format: PPM for three samples, PGM for one.
        // ReadPnm then reads either.
        const std::string decoded = dir + (expected.samples == 3 ? "/decoded.ppm" : "/decoded.pgm");
        // The decoder chooses its input format by extension.
        std::filesystem::copy_file(image, dir + "/copy.jp2",
                                   std::filesystem::copy_options::overwrite_existing);
        // The decoder must succeed; on failure both of its output streams are shown.
        const ChildResult d = RunProgram(QUILVANE_OPJ_DECOMPRESS, {"-i", dir + "/copy.jp2", "-o", decoded});
        ASSERT_EQ(d.exitCode, 0) << d.out << d.err;
        TiffImage got;
        ASSERT_TRUE(ReadPnm(decoded, &got));
        // Size and sample count are asserted before the loop, so both pixel vectors have the same
        // length and indexing expected.pixels stays in range.
        ASSERT_EQ(got.width, expected.width);
        ASSERT_EQ(got.height, expected.height);
        ASSERT_EQ(got.samples, expected.samples);
        // The squared error is summed over every sample byte as a double, so it cannot overflow
        // for large mosaics.
        double sum = 0;
        for (size_t i = 0; i < got.pixels.size(); ++i) {
            const double e = double(got.pixels[i]) - expected.pixels[i];
            sum += e * e;
        }
        // PSNR is 10·log10(255² / MSE). For example, an MSE of 100 gives 10·log10(650.25) ≈ 28.1
        // dB, which passes. A lossless decode has sum 0, so the ratio is infinite and the check
        // passes.
        const double psnr = 10 * std::log10(255.0 * 255.0 / (sum / got.pixels.size()));
        std::printf("PSNR of %s: %.1f dB\n", image.c_str(), psnr);
        EXPECT_GT(psnr, 25.0);
    }

    // These statics are shared by all cases and filled in by SetUpTestSuite.
    static std::unique_ptr<TempDir> scratch_;
    static std::string root_, data_;
    static std::vector<std::string> sources_;
    static TiffImage expected_;
};

// These are the out-of-class definitions the static data members need.
std::unique_ptr<TempDir> MosaicEndToEnd::scratch_;
std::string MosaicEndToEnd::root_, MosaicEndToEnd::data_;
std::vector<std::string> MosaicEndToEnd::sources_;
TiffImage MosaicEndToEnd::expected_;

// The engine's own TIFF writer (with and without run insertion) and the lindorra converter must
// all reproduce expected.tif byte for byte.
TEST_F(MosaicEndToEnd, TiffFormsMatchTheExpectedMosaicExactly) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"engine-tiff", {}},
        {"engine-tiff-runs", {"--insert-runs"}},
        {"lindorra", {"-f", "lindorra"}},
    };
    // SCOPED_TRACE adds the case name to every failure inside the loop, and each case writes into
    // its own directory.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = OutputDir(c.name);
        // The output path comes first, followed by the options specific to the case.
        std::vector<std::string> options{"-o", dir + "/mosaic.tif"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const ChildResult r = Mosaic(options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const TiffImage got = ReadTiff(dir + "/mosaic.tif");
        ASSERT_TRUE(got.readable);
        EXPECT_EQ(got.width, expected_.width);
        EXPECT_EQ(got.height, expected_.height);
        // The default sample data is RGB, so every form must write three samples per pixel.
        EXPECT_EQ(got.samples, 3);
        EXPECT_TRUE(got.pixels == expected_.pixels) << "pixels differ from expected.tif";
        ExpectWorldFile(dir + "/mosaic.tfw");
        // A finished conversion leaves neither the raw row file nor its parameters.
        EXPECT_FALSE(Exists(dir + "/mosaic.kqr"));
        EXPECT_FALSE(Exists(dir + "/inparam.txt"));
    }
}

TEST_F(MosaicEndToEnd, RawFormHoldsTheRowsAndItsParameterFile) {
    const std::string dir = OutputDir("raw");
    // The -q option quiets the run, and the check that follows lets only warning lines through on
    // standard error.
    const ChildResult r = Mosaic({"-f", "raw", "-o", dir + "/mosaic.kqr", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(OnlyWarnings(r.err)) << r.err;
    const std::string raw = ReadFile(dir + "/mosaic.kqr");
    // The raw row file is nothing but the pixel bytes: rows of interleaved samples in the same
    // order as the TIFF's, with no header.
    EXPECT_TRUE(raw == std::string(expected_.pixels.begin(), expected_.pixels.end()));
    // The parameter file has four newline-terminated lines: the raw file's bare name without a
    // directory, the sample count, the width and the height.
    EXPECT_EQ(ReadFile(dir + "/inparam.txt"), "mosaic.kqr\n3\n" + std::to_string(expected_.width) + "\n" +
                                                  std::to_string(expected_.height) + "\n");
}

// The compressed image is JPEG 2000 under either name; a .jp2 is renamed
// from what ostrevo writes, and nothing else stays.
TEST_F(MosaicEndToEnd, OstrevoImageDecodesCloseToTheExpectedMosaic) {
    // Each pair holds the image name and the world file name that must appear beside it.
    const std::pair<const char*, const char*> names[] = {{"mosaic.ecw", "mosaic.eww"},
                                                         {"mosaic.jp2", "mosaic.j2w"}};
    for (const auto& name : names) {
        SCOPED_TRACE(name.first);
        // name.first + 7 skips "mosaic.", so the directories are "ostrevo-ecw" and "ostrevo-jp2".
        const std::string dir = OutputDir(std::string("ostrevo-") + (name.first + 7));
        const ChildResult r = Mosaic({"-f", "ostrevo", "-o", dir + "/" + name.first});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(Exists(dir + "/mosaic.kqr"));
        EXPECT_FALSE(Exists(dir + "/inparam.txt"));
        // mosaic.ecw may exist only when it was the requested name. For a .jp2 output, that file
        // must have been renamed away.
        EXPECT_EQ(Exists(dir + "/mosaic.ecw"), std::string(name.first) == "mosaic.ecw");
        // GDAL looks beside x.ecw for x.eww, beside x.jp2 for x.j2w.
        ExpectWorldFile(dir + "/" + name.second);
        ExpectDecodesCloseTo(dir + "/" + name.first, expected_);
    }
}

// With --fast the image must still decode within the PSNR bound, and the raw row file must still
// be removed.
TEST_F(MosaicEndToEnd, FastOstrevoWritesHighThroughputBlocks) {
    const std::string dir = OutputDir("ostrevo-fast");
    const ChildResult r = Mosaic({"-f", "ostrevo", "--fast", "-o", dir + "/mosaic.ecw"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Exists(dir + "/mosaic.kqr"));
    // The capabilities segment that announces high-throughput code-blocks.
    const std::string cap("\xFF\x50\x00\x08\x00\x02\x00\x00", 8);
    // This only checks that the byte sequence occurs somewhere in the file, not at any particular
    // offset.
    EXPECT_NE(ReadFile(dir + "/mosaic.ecw").find(cap), std::string::npos);
    ExpectDecodesCloseTo(dir + "/mosaic.ecw", expected_);
}

// Grey sheets give a grey mosaic in every form; the compressed one has one band.
TEST_F(MosaicEndToEnd, GreySheetsGiveAGreyMosaic) {
    // A second, one-band data set is generated beside the shared one, and the fixture's RGB data
    // is left as it was.
    const std::string data = root_ + "/grey-data";
    ASSERT_EQ(RunProgram(QUILVANE_SAMPLEDATA, {"--grey", data}).exitCode, 0);
    const TiffImage expected = ReadTiff(data + "/expected.tif");
    ASSERT_TRUE(expected.readable);
    ASSERT_EQ(expected.samples, 1);
    std::vector<std::string> tables{data + "/output.txt"};
    std::ifstream list(data + "/sources.lst");
    // The argument list is the output table followed by each line of sources.lst, in order.
    for (std::string line; std::getline(list, line);) tables.push_back(data + "/" + line);
    const std::string dir = OutputDir("grey");
    // Each form is paired with its own file name in one shared directory, so the three outputs do
    // not overwrite each other.
    const std::pair<std::string, std::string> forms[] = {
        {"tiff", "/engine.tif"}, {"lindorra", "/lindorra.tif"}, {"ostrevo", "/mosaic.ecw"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.first);
        std::vector<std::string> args = tables;
        // The form, the quiet flag and the output path are appended after the tables.
        args.insert(args.end(), {"-q", "-f", form.first, "-o", dir + form.second});
        const ChildResult r = RunProgram(QUILVANE_MOSAIC, args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The compressed form is checked by decoding to PGM, since the expected image has one
        // sample. The continue skips the TIFF reading below.
        if (form.first == "ostrevo") {
            ExpectDecodesCloseTo(dir + form.second, expected);
            continue;
        }
        const TiffImage got = ReadTiff(dir + form.second);
        ASSERT_TRUE(got.readable);
        EXPECT_EQ(got.samples, 1);
        EXPECT_TRUE(got.pixels == expected.pixels && got.width == expected.width);
    }
}

// A fixed size of 300 × 200 must give exactly the top-left corner of the automatically sized
// mosaic.
TEST_F(MosaicEndToEnd, ExplicitSizeCropsTheSameMosaic) {
    const std::string dir = OutputDir("cropped");
    const ChildResult r = Mosaic({"-s", "300x200", "-o", dir + "/crop.tif", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const TiffImage got = ReadTiff(dir + "/crop.tif");
    ASSERT_TRUE(got.readable);
    ASSERT_EQ(got.width, 300u);
    ASSERT_EQ(got.height, 200u);
    bool same = true;
    // Rows are compared one at a time because the strides differ: 900 bytes per row in the crop
    // and width × 3 in the expected image. For example, crop row 2 starts at byte 1800 of got and
    // at byte 2 × width × 3 of expected. The loop stops at the first row that differs.
    for (uint32_t row = 0; row < 200 && same; ++row)
        same = std::equal(&got.pixels[row * 300 * 3], &got.pixels[(row + 1) * 300 * 3],
                          &expected_.pixels[size_t(row) * expected_.width * 3]);
    EXPECT_TRUE(same);
}

TEST_F(MosaicEndToEnd, ReportAndDumpDescribeEveryTable) {
    const std::string dump = OutputDir("report") + "/coefficients.txt";
    // --report prints to standard output, and --dump writes the coefficient file. Neither one asks
    // for an image.
    const ChildResult r = Mosaic({"--report", "--dump", dump});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string& out = r.out;
    EXPECT_NE(out.find("Output table " + data_ + "/output.txt"), std::string::npos) << out;
    // The raster line states the size and sample count of the automatically sized mosaic.
    EXPECT_NE(out.find("raster: " + std::to_string(expected_.width) + " x " +
                       std::to_string(expected_.height) + " pixels, 3 samples per pixel"),
              std::string::npos);
    // Each source is numbered from 0 in command-line order, with its full path.
    for (size_t i = 0; i < sources_.size(); ++i)
        EXPECT_NE(out.find("Source table " + std::to_string(i) + ": " + sources_[i]), std::string::npos);
    EXPECT_NE(out.find("image: " + data_ + "/sheet-rotated.tif, 234 x 234 pixels"), std::string::npos);
    // The rotated sheet's digitising errors show as residuals; it is the only
    // one not rectified. The sheet cut from the output's grid fits exactly.
    const std::string rotated =
        out.substr(out.find("sheet-rotated.txt"), out.find("sheet-grid.txt") - out.find("sheet-rotated.txt"));
    EXPECT_NE(rotated.find("rectified: no"), std::string::npos);
    EXPECT_NE(rotated.find("RMS: 0.9922 m, 0.8945 px"), std::string::npos) << rotated;
    // The first "rectified: no" in the whole report must be the one found after the rotated
    // sheet's name. No earlier table may report it.
    EXPECT_EQ(out.find("rectified: no"), out.find("rectified: no", out.find("sheet-rotated.txt")));
    const std::string grid = out.substr(out.find("sheet-grid.txt"));
    EXPECT_NE(grid.find("image: " + data_ + "/sheet-grid.tif, 160 x 120 pixels"), std::string::npos) << grid;
    EXPECT_NE(grid.find("rectified: yes"), std::string::npos) << grid;
    EXPECT_NE(grid.find("RMS: 0.0000 m, 0.0000 px"), std::string::npos) << grid;
    // Five lines per table, the output table last, each ending CR CR LF.
    const std::string text = ReadFile(dump);
    size_t lines = 0;
    // Each CR CR LF is counted once. Stepping by 3 past each match keeps matches from overlapping.
    for (size_t p = 0; (p = text.find("\r\r\n", p)) != std::string::npos; p += 3) ++lines;
    // Five lines for each of the six sources and for the output table make 35.
    EXPECT_EQ(lines, 5 * (sources_.size() + 1));
    // The output table's path line must be followed directly by a line that starts with this text.
    EXPECT_NE(text.find(data_ + "/output.txt\r\r\nAm2r"), std::string::npos);

    // A report needs no output size, even where the sources miss the raster.
    const std::string faraway = root_ + "/report/faraway.txt";
    std::ofstream(faraway) << "Label1 (500000,3000000) (0,0)\nLabel2 (500100,3000000) (100,0)\n"
                              "Label3 (500000,2999900) (0,100)\n";
    // There is only one source and no -o or -s, yet the report must still succeed.
    const ChildResult alone = RunProgram(QUILVANE_MOSAIC, {faraway, sources_[0], "--report"});
    EXPECT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_NE(alone.out.find("raster: 0 x 0 pixels"), std::string::npos) << alone.out;
}

// What the table reader drops or changes in silence is said, with the file
// and the line, and the report shows the points as the engine read them.
TEST_F(MosaicEndToEnd, TableWarningsNameTheFileAndTheLine) {
    const std::string dir = OutputDir("table-warnings");
    // The table needs its image beside it under the same stem, so the real sheet image is copied
    // next to it.
    const std::string table = dir + "/sheet-nw.txt";  // beside a copy of the real image
    std::filesystem::copy_file(data_ + "/sheet-nw.tif", dir + "/sheet-nw.tif");
    std::string text = ReadFile(data_ + "/sheet-nw.txt");
    // The number of lines in the original table gives the numbers of the two appended lines, lines
    // + 1 and lines + 2. This holds because the copied text ends with a newline.
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
    // The first appended point lacks the "Label" prefix. The second has fractional raster
    // coordinates, which are read by truncation: 0.5 becomes 0 and 12.9 becomes 12.
    text += "GCP9 (500000.0,4100000.0) (0,0)\nLabel10 (500000.0,4100000.0) (0.5,12.9)\n";
    WriteFile(table, text);
    const ChildResult r = RunProgram(QUILVANE_MOSAIC, {data_ + "/output.txt", table, "--report"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string where = "quilvane-mosaic: warning: table '" + table + "', line ";
    // Every warning starts with the shared prefix, the table path and the line number, followed by
    // the reason.
    EXPECT_NE(r.err.find(where + std::to_string(lines + 1) + ": control point without \"Label\" ignored"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(where + std::to_string(lines + 2) + ": raster column \"0.5\" read as 0"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(where + std::to_string(lines + 2) + ": raster row \"12.9\" read as 12"),
              std::string::npos)
        << r.err;
    // The point the engine took, as it took it: column 0, row 12.
    EXPECT_NE(r.out.find("500000.000     4100000.000        0       12 "), std::string::npos) << r.out;
}

// Every bad input ends with one line naming the file and the reason, and
// exit code 2 (usage, pointing to --help) or 1 (failure); no output stays.
TEST_F(MosaicEndToEnd, BadInputsGiveClearErrorsAndExitCodes) {
    const std::string dir = OutputDir("errors");
    const std::string out = data_ + "/output.txt";
    const std::string src = sources_[0];
    // This is a copy of a real table with no lonely.tif beside it, so the image named after the
    // table's stem is missing.
    const std::string noImage = dir + "/lonely.txt";
    WriteFile(noImage, ReadFile(src));
    const std::string twoPoints = dir + "/two.txt";
    // Only two points are given, one fewer than the minimum the program accepts.
    WriteFile(twoPoints, "Label1 (0,0) (0,0)\nLabel2 (10,0) (10,0)\n");
    const std::string malformed = dir + "/bad.txt";
    WriteFile(malformed, "header\nLabel1 (1 2) (3,4)\n");
    const std::string collinear = dir + "/sheet-nw.txt";  // beside a copy of a real image
    // The three points lie on one line, so no fit can be made. The image beside the table is real,
    // so the error comes from the fit and not from reading the image.
    WriteFile(collinear, "Label1 (0,0) (0,0)\nLabel2 (10,10) (10,10)\nLabel3 (20,20) (20,20)\n");
    std::filesystem::copy_file(data_ + "/sheet-nw.tif", dir + "/sheet-nw.tif");
    const std::string garbage = dir + "/garbage.txt";
    WriteFile(garbage, ReadFile(src));
    // This table is readable, but the image beside it is plain text.
    WriteFile(dir + "/garbage.tif", "not a TIFF at all");
    // Images the engine refuses, each beside a copy of a real table.
    const std::string deep = dir + "/deep.txt";
    WriteFile(deep, ReadFile(src));
    // This writes a valid TIFF with 16 bits per sample, which the engine refuses because it needs
    // 8.
    ImageSpec deepSpec;
    deepSpec.width = 20;
    deepSpec.height = 10;
    deepSpec.samples = 3;
    deepSpec.bits = 16;
    ASSERT_TRUE(WriteImage(dir + "/deep.tif", deepSpec));
    const std::string grey = dir + "/grey.txt";
    WriteFile(grey, ReadFile(src));
    // Only the size is set here. The case below expects this image to be read as one sample per
    // pixel after an RGB source.
    ImageSpec greySpec;
    greySpec.width = 20;
    greySpec.height = 10;
    ASSERT_TRUE(WriteImage(dir + "/grey.tif", greySpec));
    // All of this table's raster lies far from the sample sheets, so the sources fall outside its
    // grid.
    const std::string faraway = dir + "/faraway.txt";  // every source lies above row 0
    WriteFile(faraway,
              "Label1 (500000,3000000) (0,0)\nLabel2 (500100,3000000) (100,0)\n"
              "Label3 (500000,2999900) (0,100)\n");
    // These are copies of a real table and image. The two "would overwrite the input" cases point
    // -o and --dump at them, and they are compared after the loop.
    const std::string victim = dir + "/victim.txt";
    WriteFile(victim, ReadFile(src));
    std::filesystem::copy_file(data_ + "/sheet-nw.tif", dir + "/victim.tif");
    // These directories serve three purposes: an empty converter directory, and a directory named
    // like a table and one named like a TIFF, so that opening them fails with EISDIR.
    const std::string emptyDir = OutputDir("no-converters");
    const std::string tableDir = OutputDir("table-dir.txt");
    const std::string tiffDir = OutputDir("tiff-dir.tif");
    // ostrevo writes x.ecw before it becomes x.jp2: a file there would be lost.
    const std::string inTheWay = OutputDir("in-the-way");
    WriteFile(inTheWay + "/x.ecw", "an older image");
    const std::string tif = dir + "/x.tif";
    // The messages embed the platform's own strerror wording, so the expected text matches
    // whatever the C library prints.
    const std::string noSuchFile = std::strerror(ENOENT), isADirectory = std::strerror(EISDIR);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // Exit code 2 marks a usage error and 1 a failure. Each message only needs to appear inside
    // the last line of standard error.
    const Case cases[] = {
        {"no arguments", {}, 2, "no sources given"},
        {"unknown option", {out, src, "--bogus"}, 2, "unknown option '--bogus'"},
        {"option without value", {out, src, "-o"}, 2, "option -o needs a value"},
        {"no sources", {out, "-o", tif}, 2, "no sources given after the output table"},
        {"nothing to do", {out, src}, 2, "nothing to do"},
        {"size without height", {out, src, "-o", tif, "-s", "12x"}, 2, "bad output size '12x'"},
        {"size of zero", {out, src, "-o", tif, "-s", "0x5"}, 2, "bad output size '0x5'"},
        {"size too large", {out, src, "-o", tif, "-s", "2000000x5"}, 2, "bad output size"},
        {"unknown form", {out, src, "-o", tif, "-f", "png"}, 2, "unknown output form 'png'"},
        {"TIFF form named .png",
         {out, src, "-o", dir + "/x.png"},
         2,
         "must end in .tif or .tiff: '" + dir + "/x.png'"},
        {"lindorra needs .tif", {out, src, "-o", dir + "/x.tiff", "-f", "lindorra"}, 2, "must end in .tif"},
        {"ostrevo needs .ecw or .jp2", {out, src, "-o", tif, "-f", "ostrevo"}, 2, "must end in .ecw or .jp2"},
        {"raw needs .kqr", {out, src, "-o", tif, "-f", "raw"}, 2, "must end in .kqr"},
        {"second .kqr", {out, src, "-o", dir + "/a.kqr.ecw", "-f", "ostrevo"}, 2, "must not contain '.kqr'"},
        {"output over a source image",
         {out, victim, "-o", dir + "/victim.tif"},
         2,
         "would overwrite the input"},
        {"dump over a table", {out, victim, "--dump", victim}, 2, "would overwrite the input"},
        {"output table missing",
         {dir + "/missing.txt", src, "-o", tif},
         1,
         "cannot read table '" + dir + "/missing.txt': " + noSuchFile},
        {"source table missing",
         {out, dir + "/missing.txt", "-o", tif},
         1,
         "cannot read table '" + dir + "/missing.txt': " + noSuchFile},
        {"table is a directory",
         {out, tableDir, "-o", tif},
         1,
         "cannot read table '" + tableDir + "': " + isADirectory},
        {"source image missing",
         {out, noImage, "-o", tif},
         1,
         "cannot read source image '" + dir + "/lonely.tif' for table '" + noImage + "': " + noSuchFile},
        {"too few points", {out, twoPoints, "-o", tif}, 1, "has 2 control point(s); at least 3"},
        {"malformed point", {out, malformed, "-o", tif}, 1, "bad.txt', line 2"},
        {"table cannot be fitted", {out, collinear, "-o", tif}, 1, "cannot read or fit source table"},
        {"image not a TIFF",
         {out, garbage, "-o", tif},
         1,
         "cannot read source image '" + dir + "/garbage.tif': Not a TIFF"},
        {"16-bit image",
         {out, deep, "-o", tif},
         1,
         "cannot read source image '" + dir + "/deep.tif': 16 bits per sample (8 needed)"},
        {"grey image after RGB ones",
         {out, src, grey, "-o", tif},
         1,
         "cannot read source image '" + dir + "/grey.tif': 1 sample per pixel, the first source has 3"},
        {"output directory missing",
         {out, src, "-o", dir + "/none/x.tif"},
         1,
         "cannot create output '" + dir + "/none/x.tif': " + noSuchFile},
        {"output is a directory",
         {out, src, "-o", tiffDir},
         1,
         "cannot create output '" + tiffDir + "': " + isADirectory},
        {"raw row file directory missing",
         {out, src, "-f", "raw", "-o", dir + "/none/x.kqr"},
         1,
         "cannot create raw row file '" + dir + "/none/x.kqr': " + noSuchFile},
        {"too large for a TIFF", {out, src, "-o", tif, "-s", "40000x40000"}, 1, "does not fit a TIFF"},
        {"dump cannot be written",
         {out, src, "--dump", dir + "/none/d.txt"},
         1,
         "cannot create the coefficient dump '" + dir + "/none/d.txt': " + noSuchFile},
        {"sources outside the output", {faraway, src, "-o", tif}, 1, "left of column 0 or above row 0"},
        {"converter missing",
         {out, src, "-o", tif, "-f", "lindorra", "--converter-dir", emptyDir},
         1,
         "no-converters/lindorra' not found"},
        {"a file where ostrevo writes",
         {out, src, "-o", inTheWay + "/x.jp2", "-f", "ostrevo"},
         1,
         "'" + inTheWay + "/x.ecw' exists, and ostrevo writes its image there before it becomes '" +
             inTheWay + "/x.jp2'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult r = RunProgram(QUILVANE_MOSAIC, c.args);
        EXPECT_EQ(r.exitCode, c.code);
        // Warnings may come first; the last line is the one message.
        const size_t last = r.err.rfind('\n', r.err.size() - 2);
        const std::string line = r.err.substr(last == std::string::npos ? 0 : last + 1);
        // Everything before the last line must be warnings.
        EXPECT_TRUE(OnlyWarnings(r.err.substr(0, r.err.size() - line.size()))) << r.err;
        EXPECT_NE(line.find(c.message), std::string::npos) << r.err;
        // Usage errors start with the bare program prefix, and failures with the "error:" prefix.
        // rfind at position 0 tests only the start of the line.
        EXPECT_EQ(line.rfind(c.code == 2 ? "quilvane-mosaic: " : "quilvane-mosaic: error: ", 0), 0u) << line;
        if (c.code == 2) {
            EXPECT_NE(line.find("(see quilvane-mosaic --help)\n"), std::string::npos) << line;
        }
        // No case may print to standard output or leave any of the output names the cases use
        // behind.
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(Exists(tif));
        EXPECT_FALSE(Exists(dir + "/x.kqr"));
        EXPECT_FALSE(Exists(dir + "/x.png"));
    }
    // The refused runs must leave the victim image and table, the older x.ecw and the directories
    // exactly as they were.
    EXPECT_EQ(ReadFile(dir + "/victim.tif"), ReadFile(data_ + "/sheet-nw.tif"));
    EXPECT_TRUE(Exists(emptyDir));
    EXPECT_TRUE(Exists(tiffDir));
    EXPECT_EQ(ReadFile(victim), ReadFile(src));
    EXPECT_EQ(ReadFile(inTheWay + "/x.ecw"), "an older image");
}

// "Permission denied" needs permission bits that bind: as root only after
// giving up the capabilities that override them, which a container may not
// allow.
TEST_F(MosaicEndToEnd, PermissionDeniedIsReportedWithTheFile) {
    const std::string dir = OutputDir("permissions");
    const std::string locked = dir + "/locked.txt";
    WriteFile(locked, ReadFile(sources_[0]));
    std::filesystem::copy_file(data_ + "/sheet-nw.tif", dir + "/locked.tif");
    // This table is readable, but the image beside it will have all its permission bits cleared.
    const std::string shut = dir + "/shut.txt";  // readable table, unreadable image
    WriteFile(shut, ReadFile(sources_[0]));
    WriteFile(dir + "/shut.tif", ReadFile(data_ + "/sheet-nw.tif"));
    // This is created inside the permissions directory above, which must already exist.
    const std::string readOnly = OutputDir("permissions/read-only");
    // The bits are changed before the check, because FilePermissionsCanBind tests them on the
    // locked table itself.
    chmod(locked.c_str(), 0);
    chmod((dir + "/shut.tif").c_str(), 0);
    chmod(readOnly.c_str(), 0555);
    if (!FilePermissionsCanBind(locked))
        GTEST_SKIP() << "file permissions cannot be made to bind for this user (root without CAP_SETPCAP)";

    const std::string denied = std::strerror(EACCES);
    const std::string out = data_ + "/output.txt";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"table", {out, locked, "-o", dir + "/x.tif"}, "cannot read table '" + locked + "': " + denied},
        {"source image",
         {out, shut, "-o", dir + "/x.tif"},
         "cannot read source image '" + dir + "/shut.tif' for table '" + shut + "': " + denied},
        {"output",
         {out, sources_[0], "-o", readOnly + "/x.tif"},
         "cannot create output '" + readOnly + "/x.tif': " + denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildOptions setup;
        // The child is run with the permission-binding option, the same setting the skip check
        // above tested for.
        setup.bindPermissions = true;
        const ChildResult r = RunProgram(QUILVANE_MOSAIC, c.args, setup);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("quilvane-mosaic: error: " + c.message + "\n"), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(dir + "/x.tif"));
    }
    // The failed output must not have removed the read-only directory.
    EXPECT_TRUE(Exists(readOnly));
}

// Stand-in converters: the host must report their failure, remove what they
// wrote at the image's name, keep the raw row file with its parameter file,
// and not take a missing image for success.
TEST_F(MosaicEndToEnd, FailedConversionIsReportedAndKeepsTheRawRows) {
    struct Case {
        const char* name;
        const char* script;
        std::string message;
    };
    // '@' stands for each case's directory and is replaced before matching. Every case must also
    // report that the raw row file and the parameter file were kept.
    const std::string kept =
        "; kept the raw row file '@/mosaic.kqr' (the only copy of the mosaic) and "
        "'@/inparam.txt' to convert it again";
    const Case cases[] = {
        {"fails",
         "echo 'Write tags...'; echo \"Can't create output TIFF file\"; "
         "echo 'Press ENTER to exit'; read -r key; exit 1",
         "lindorra failed with exit code 1 (\"Can't create output TIFF file\")" + kept},
        {"fails half way",
         "printf 'II*\\000' > mosaic.tif; echo 'Write error'; echo 'Press ENTER to exit'; exit 1",
         "lindorra failed with exit code 1 (\"Write error\"); removed the partial '@/mosaic.tif'" + kept},
        {"writes nothing", "test -f inparam.txt && exit 0; exit 3",
         "lindorra reported success but wrote no '@/mosaic.tif'" + kept},
        {"writes a bad TIFF", "printf 'II*\\000' > mosaic.tif; exit 0",
         "lindorra wrote a bad TIFF: '@/mosaic.tif' is not a readable TIFF; removed the partial "
         "'@/mosaic.tif'" +
             kept},
        {"crashes", "kill -SEGV $$", "lindorra was killed by signal 11" + kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory name comes from the case's index in the array: fake-0 to fake-4.
        const std::string dir = OutputDir(std::string("fake-") + std::to_string(&c - cases));
        // The script is written under the converter's name, and --converter-dir points the host at
        // this directory.
        WriteFile(dir + "/lindorra", std::string("#!/bin/sh\n") + c.script + "\n");
        chmod((dir + "/lindorra").c_str(), 0755);
        const ChildResult r = Mosaic({"-f", "lindorra", "-o", dir + "/mosaic.tif", "--converter-dir", dir});
        EXPECT_EQ(r.exitCode, 1);
        std::string message = c.message;
        // Each '@' is replaced in turn until none is left.
        for (size_t at; (at = message.find('@')) != std::string::npos;) message.replace(at, 1, dir);
        EXPECT_NE(r.err.find("quilvane-mosaic: error: " + message + "\n"), std::string::npos) << r.err;
        // Its prompt is not passed on: nobody is asked for a key.
        EXPECT_EQ(r.err.find("Press"), std::string::npos) << r.err;
        // The kept raw row file must hold the whole mosaic: as many bytes as the expected pixels.
        EXPECT_EQ(ReadFile(dir + "/mosaic.kqr").size(), expected_.pixels.size());
        EXPECT_TRUE(Exists(dir + "/inparam.txt"));
        EXPECT_FALSE(Exists(dir + "/mosaic.tif"));
        EXPECT_FALSE(Exists(dir + "/mosaic.tfw"));
    }
}

// The host skips rows and columns a source cannot reach, estimating its
// footprint from the raster-to-metres fit while the engine maps pixels with
// the metres-to-raster fit. With control points far off an affine (residuals
// of several pixels) the two disagree; no pixel may change for it.
TEST_F(MosaicEndToEnd, SkippingNeverChangesAPixelOfPoorlyFittingSheets) {
    const std::string dir = OutputDir("poor-fit");
    std::vector<std::string> tables;
    // Each table and its image are copied here, with the image found by replacing the
    // four-character ".txt" of the table name with ".tif".
    for (const std::string& table : sources_) {
        const std::string name = table.substr(table.rfind('/') + 1);
        const std::string stem = name.substr(0, name.size() - 4);
        std::filesystem::copy_file(data_ + "/" + stem + ".tif", dir + "/" + stem + ".tif");
        WriteFile(dir + "/" + name, ReadFile(table));
        tables.push_back(dir + "/" + name);
    }
    // sheet-ne: 300 x 220 pixels of 1 m from (500240.5, 4099994.5).
    WriteFile(dir + "/sheet-ne.txt",
              "Label1 (500240.5,4099994.5) (70,-60)\nLabel2 (500540.5,4099994.5) (300,-70)\n"
              "Label3 (500240.5,4099774.5) (0,150)\nLabel4 (500540.5,4099774.5) (230,220)\n"
              "Label5 (500390.5,4099884.5) (157,110)\n");
    // The rotated sheet, given a skewed fit as well.
    WriteFile(dir + "/sheet-rotated.txt",
              "Label1 (500100.5,4099839.5) (46,-40)\nLabel2 (500316.5,4099983.5) (234,45)\n"
              "Label3 (500244.5,4099623.5) (0,234)\nLabel4 (500460.5,4099767.5) (188,274)\n");

    std::vector<std::string> args{data_ + "/output.txt"};
    args.insert(args.end(), tables.begin(), tables.end());
    // A fixed 600 × 460 size with raw output makes the result comparable byte for byte with the
    // reference built below.
    args.insert(args.end(), {"-q", "-f", "raw", "-o", dir + "/host.kqr", "-s", "600x460"});
    const ChildResult r = RunProgram(QUILVANE_MOSAIC, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The reference: every source on every row, nothing skipped.
    quilvane::test::QuilvaneLibrary q;
    q.TiffInit();
    ASSERT_EQ(q.TiffCreateFile((data_ + "/output.txt").c_str()), 1);
    for (const std::string& t : tables) ASSERT_GE(q.TiffAddTable(t.c_str()), 0);
    ASSERT_EQ(q.TiffOpenAllRasters(), 1);
    ASSERT_EQ(q.TiffCreateTmpRaster((dir + "/reference.kqr").c_str()), 1);
    // For each row, a fresh 600-pixel line is made, every table is transformed onto it with no
    // skipping, and the line is appended.
    for (int row = 0; row < 460; ++row) {
        q.TiffMakeNewLine(600);
        for (int t = 0; t < static_cast<int>(tables.size()); ++t) q.TiffTransfomRow(t, row);
        ASSERT_EQ(q.TiffDumpCurLine(600), 1);
    }
    // Closing the raw file is expected to return 0, while the earlier calls return 1 on success.
    ASSERT_EQ(q.TiffCloseTmpRaster(), 0);
    q.TiffCloseAllRasters();
    q.TiffFree();
    const std::string reference = ReadFile(dir + "/reference.kqr");
    // The reference must hold 600 × 460 × 3 = 828,000 bytes.
    ASSERT_EQ(reference.size(), 600u * 460u * 3u);
    // The host's skipping must give exactly the same bytes as transforming every source on every
    // row.
    EXPECT_TRUE(ReadFile(dir + "/host.kqr") == reference);
}

// Sheets cut from the output's own grid at real-world map coordinates, one
// over the other: the auto-sized mosaic is exactly their bounding box and
// every pixel is the sheet pixel at its place (the later sheet winning), by
// per-pixel mapping and by runs, at pixel sizes from 1 cm to 10 m with the
// exact solve and least squares.
TEST_F(MosaicEndToEnd, SheetsOnTheOutputGridComeThroughUnchanged) {
    using quilvane::test::PointSet;
    const std::string dir = OutputDir("same-grid");
    struct Sheet {
        const char* name;
        int64_t offC, offR, w, h;
        uint32_t seed;
    };
    // The west sheet is 300 × 200 at (17, 9), and the east sheet is 181 × 121 at (250, 150). The
    // east sheet's far corner sets the mosaic at 431 × 271, counted from the output grid's column
    // 0 and row 0.
    const Sheet sheets[] = {{"west", 17, 9, 300, 200, 1}, {"east", 250, 150, 181, 121, 2}};
    const uint32_t width = 250 + 181, height = 150 + 121;
    // Every byte starts at 255, which is the value expected wherever no sheet lies.
    std::vector<uint8_t> expected(size_t(width) * height * 3, 255);
    // The east sheet is filled in after the west one, so it overwrites the overlap, just as the
    // later sheet must win in the mosaic.
    for (const Sheet& s : sheets) {
        ImageSpec spec;
        spec.width = uint32_t(s.w);
        spec.height = uint32_t(s.h);
        spec.samples = 3;
        spec.rowsPerStrip = 16;
        spec.seed = s.seed;
        ASSERT_TRUE(WriteImage(dir + "/" + s.name + ".tif", spec));
        // Sheet pixel (c, r) band k is expected to be Pattern under the sheet's seed, shifted by
        // the sheet's offset on the output grid.
        for (int64_t r = 0; r < s.h; ++r)
            for (int64_t c = 0; c < s.w; ++c)
                for (uint32_t k = 0; k < 3; ++k)
                    expected[(size_t(s.offR + r) * width + size_t(s.offC + c)) * 3 + k] =
                        Pattern(uint32_t(c), uint32_t(r), k, s.seed);
    }
    // Every grid is tried with both point sets, and each combination runs twice: once by per-pixel
    // mapping and once with --insert-runs.
    for (const quilvane::test::MapGrid& grid : quilvane::test::UtmGrids({100, 2500, 100000})) {
        for (PointSet set : {PointSet::Three, PointSet::Five}) {
            SCOPED_TRACE(quilvane::test::Decimal(grid.x0) + " " + quilvane::test::Decimal(grid.y0) +
                         ", pixel " + quilvane::test::Decimal(grid.pixel) + ", " + Name(set));
            // The output table describes a 4000 × 3000 raster, yet the automatic size must come
            // out as the 431 × 271 the sheets span.
            WriteFile(dir + "/output.txt", GridTableText(grid, 0, 0, 4000, 3000, set));
            std::vector<std::string> args{dir + "/output.txt"};
            for (const Sheet& s : sheets) {
                WriteFile(dir + "/" + s.name + ".txt", GridTableText(grid, s.offC, s.offR, s.w, s.h, set));
                args.push_back(dir + "/" + s.name + ".txt");
            }
            for (const bool runs : {false, true}) {
                SCOPED_TRACE(runs ? "--insert-runs" : "mapping");
                std::vector<std::string> options = args;
                options.insert(options.end(), {"-q", "-f", "raw", "-o", dir + "/mosaic.kqr"});
                if (runs) options.push_back("--insert-runs");
                const ChildResult r = RunProgram(QUILVANE_MOSAIC, options);
                ASSERT_EQ(r.exitCode, 0) << r.err;
                // The parameter file confirms the automatically chosen width and height before the
                // pixels are compared.
                EXPECT_EQ(ReadFile(dir + "/inparam.txt"),
                          "mosaic.kqr\n3\n" + std::to_string(width) + "\n" + std::to_string(height) + "\n");
                const std::string raw = ReadFile(dir + "/mosaic.kqr");
                ASSERT_EQ(raw.size(), expected.size());
                size_t differing = 0;
                // Differing bytes are counted rather than stopping at the first, so a failure
                // shows how many differ.
                for (size_t b = 0; b < raw.size(); ++b) differing += uint8_t(raw[b]) != expected[b];
                EXPECT_EQ(differing, 0u);
            }
        }
    }
}

}  // namespace
}  // namespace quilvane::test
