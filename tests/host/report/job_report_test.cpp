// quilvane-mosaic --html on the sample data: the page's quick-look against
// the mosaic GDAL reads back, in every form and with bands; a page beside a
// job that failed, and beside one that composed nothing; every sheet named
// safely, and the sheets that need attention listed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "report_reading.h"
#include "sample_data_suite.h"
#include "sheet_grid.h"
#include "sheet_lost_midway.h"

namespace quilvane::test {
namespace {

// A path as HTML text shows it (the temporary folder's name may hold
// anything TMPDIR holds).
std::string HtmlEscapedPath(const std::string& path) {
    std::string out;
    for (const char c : path) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

class JobReport : public SampleDataSuite {
protected:
    // The sample data's tables, then `options`.
    static ChildResult Mosaic(const std::vector<std::string>& options) {
        std::vector<std::string> args{data_.outputTable};
        args.insert(args.end(), data_.sources.begin(), data_.sources.end());
        args.insert(args.end(), options.begin(), options.end());
        return RunProgram(QUILVANE_MOSAIC, args);
    }
};

// Holes and pixels of a quick-look (RGBA or grey and alpha) against
// `reference`, the mosaic reduced independently (bands by pixel): a pixel
// shown is the reference's, a hole is white there. How many of each.
struct Shown {
    size_t pixels = 0, holes = 0;
};
Shown CompareQuickLook(const GdalImage& look, const std::vector<uint8_t>& reference) {
    Shown shown;
    const int colours = look.bands - 1;
    const size_t count = size_t(look.width) * size_t(look.height);
    EXPECT_EQ(reference.size(), count * size_t(colours));
    if (reference.size() != count * size_t(colours)) return shown;
    for (size_t p = 0; p < count; ++p) {
        const uint8_t alpha = look.pixels[p * size_t(look.bands) + size_t(colours)];
        for (int c = 0; c < colours; ++c) {
            const uint8_t mine = look.pixels[p * size_t(look.bands) + size_t(c)];
            const uint8_t theirs = reference[p * size_t(colours) + size_t(c)];
            if (alpha == 255)
                EXPECT_EQ(mine, theirs)
                    << "pixel " << p % size_t(look.width) << ", " << p / size_t(look.width);
            else
                EXPECT_EQ(theirs, 255) << "a hole at " << p % size_t(look.width) << ", "
                                       << p / size_t(look.width) << " is not white in the mosaic";
        }
        EXPECT_TRUE(alpha == 0 || alpha == 255);
        (alpha == 255 ? shown.pixels : shown.holes)++;
    }
    return shown;
}

TEST_F(JobReport, QuickLookIsTheMosaicWithItsHolesMarked) {
    const std::string dir = CaseDir("whole");
    const ChildResult run = Mosaic({"-q", "-o", dir + "/m.tif", "--html", dir + "/r.html"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string page = ReadFile(dir + "/r.html");
    const GdalImage look = PageImage(page, "quick-look");
    const GdalImage mosaic = ReadWithGdal(dir + "/m.tif");
    ASSERT_TRUE(look.readable && mosaic.readable);
    // Small enough to show whole, pixel for pixel.
    ASSERT_EQ(look.width, mosaic.width);
    ASSERT_EQ(look.height, mosaic.height);
    ASSERT_EQ(look.bands, 4);
    const Shown shown = CompareQuickLook(look, mosaic.pixels);
    EXPECT_GT(shown.holes, 1000u);  // the sample's corners no sheet reaches
    EXPECT_GT(shown.pixels, shown.holes);
}

// A mosaic larger than the quick-look is reduced as gdal_translate
// -outsize -r nearest reduces it; bands take their own rows of it, and
// every form gets the same one.
TEST_F(JobReport, ReducedQuickLookIsGdalsNearestInEveryFormAndWithBands) {
    const std::string dir = CaseDir("reduced");
    const std::vector<std::string> size{"-q", "-s", "3100x2000"};
    auto page = [&](const std::string& name, std::vector<std::string> options) {
        options.insert(options.end(), size.begin(), size.end());
        options.insert(options.end(), {"--html", dir + "/" + name + ".html"});
        const ChildResult run = Mosaic(options);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        return PageImage(ReadFile(dir + "/" + name + ".html"), "quick-look");
    };
    const GdalImage one = page("tiff", {"-o", dir + "/m.tif", "--jobs", "1"});
    ASSERT_TRUE(one.readable);
    EXPECT_EQ(one.width, 1500);
    EXPECT_EQ(one.height, 968);
    const Shown shown = CompareQuickLook(one, GdalNearest(dir + "/m.tif", one.width, one.height));
    EXPECT_GT(shown.pixels, 40000u);  // the sample's 551 x 421 at a scale of 0.48
    EXPECT_GT(shown.holes, 1000000u);
    const std::pair<std::string, std::vector<std::string>> others[] = {
        {"bands", {"-o", dir + "/b.tif", "--jobs", "3", "--band-rows", "97"}},
        {"raw", {"-f", "raw", "-o", dir + "/m.kqr"}},
        {"raw-bands", {"-f", "raw", "-o", dir + "/b.kqr", "--jobs", "2", "--band-rows", "333"}},
        {"lindorra", {"-f", "lindorra", "-o", dir + "/l.tif"}},
        {"cog", {"-f", "cog", "-o", dir + "/c.tif"}},
    };
    for (const auto& [name, options] : others) {
        const GdalImage other = page(name, options);
        ASSERT_TRUE(other.readable) << name;
        EXPECT_EQ(other.pixels, one.pixels) << name;
    }
}

TEST_F(JobReport, OstrevoAndGreyMosaicsHaveTheirQuickLook) {
    const std::string dir = CaseDir("ostrevo");
    const ChildResult run = Mosaic({"-q", "-f", "ostrevo", "-o", dir + "/m.ecw", "--html", dir + "/o.html"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(Mosaic({"-q", "-f", "raw", "-o", dir + "/m.kqr", "--html", dir + "/r.html"}).exitCode, 0);
    // Taken from the raw rows before they were compressed: those of -f raw.
    const GdalImage fromRows = PageImage(ReadFile(dir + "/r.html"), "quick-look");
    ASSERT_TRUE(fromRows.readable);
    EXPECT_EQ(PageImage(ReadFile(dir + "/o.html"), "quick-look").pixels, fromRows.pixels);

    SampleData grey;
    ASSERT_TRUE(MakeSampleData(QUILVANE_SAMPLEDATA, root_ + "/grey-data", true, &grey));
    std::vector<std::string> args{grey.outputTable};
    args.insert(args.end(), grey.sources.begin(), grey.sources.end());
    args.insert(args.end(), {"-q", "-o", dir + "/g.tif", "--html", dir + "/g.html"});
    ASSERT_EQ(RunProgram(QUILVANE_MOSAIC, args).exitCode, 0);
    const GdalImage look = PageImage(ReadFile(dir + "/g.html"), "quick-look");
    ASSERT_EQ(look.bands, 2);  // grey and alpha
    CompareQuickLook(look, ReadWithGdal(dir + "/g.tif").pixels);
}

// Every sheet has its outline, named, in list order.
void ExpectEveryFootprint(const std::string& page, const std::vector<std::string>& images) {
    EXPECT_EQ(Count(page, "<polygon id=\"sheet-"), images.size());
    size_t at = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        at = page.find("<polygon id=\"sheet-" + std::to_string(i) + "\"", at);
        ASSERT_NE(at, std::string::npos) << images[i];
        EXPECT_EQ(Between(page, "<title>", "</title>", at), HtmlEscapedPath(images[i]));
    }
}

std::vector<std::string> ImagesOf(const SampleData& data) {
    std::vector<std::string> images;
    for (const std::string& table : data.sources)
        images.push_back(table.substr(0, table.size() - 4) + ".tif");
    return images;
}

TEST_F(JobReport, FailedJobShowsTheFailureAndNoQuickLook) {
    const std::string dir = CaseDir("failed");
    const ChildResult run = Mosaic({"-q", "-o", dir + "/missing/m.tif", "--html", dir + "/r.html"});
    ASSERT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot create output"), std::string::npos) << run.err;
    const std::string page = ReadFile(dir + "/r.html");
    const std::string failure = Between(page, "<div id=\"failure\" class=\"failure\">", "</div>");
    EXPECT_NE(failure.find("cannot create output"), std::string::npos) << failure;
    EXPECT_EQ(page.find("id=\"quick-look\""), std::string::npos);
    EXPECT_NE(page.find("id=\"no-quick-look\""), std::string::npos);
    ExpectEveryFootprint(page, ImagesOf(data_));  // placed before it failed
}

// With --report and --dump alone nothing is composed: the page has the
// footprints and residuals, and says why it has no quick-look.
TEST_F(JobReport, ReportAndDumpAloneGiveAPageWithoutQuickLook) {
    const std::string dir = CaseDir("alone");
    const ChildResult run = Mosaic({"--report", "--dump", dir + "/d.txt", "--html", dir + "/r.html"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("control points"), std::string::npos);  // the text report still comes
    const std::string page = ReadFile(dir + "/r.html");
    EXPECT_EQ(page.find("id=\"quick-look\""), std::string::npos);
    EXPECT_NE(Between(page, "<span id=\"no-quick-look\">", "</span>").find("no mosaic was composed"),
              std::string::npos);
    EXPECT_NE(page.find("<image id=\"overlaps\""), std::string::npos);
    ExpectEveryFootprint(page, ImagesOf(data_));
    // The rotated sheet's table has five points and residuals of about a metre.
    const std::string table = Between(page, "<table id=\"residual-table\">", "</table>");
    EXPECT_NE(Between(table, "<tbody>", "</tr>").find("sheet-rotated.tif"), std::string::npos) << table;
}

// The page makes no request: every image is inline, nothing names another
// place, and the page forbids itself any.
TEST_F(JobReport, PageIsOneFileThatAsksForNothing) {
    const std::string dir = CaseDir("alone-file");
    ASSERT_EQ(Mosaic({"-q", "-o", dir + "/m.tif", "--html", dir + "/r.html"}).exitCode, 0);
    const std::string page = ReadFile(dir + "/r.html");
    EXPECT_NE(page.find("content=\"default-src 'none'; img-src data:;"), std::string::npos);
    for (const char* outside : {"http:", "https:", "\"//", "'//", "<link", "@import", "src=\"", "fetch(",
                                "XMLHttpRequest", "<iframe", "<object", "<embed", "url(h", "url(/"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    size_t hrefs = 0;
    for (size_t at = page.find("href=\""); at != std::string::npos; at = page.find("href=\"", at + 1)) {
        ++hrefs;
        const std::string target = page.substr(at + 6, 22);
        EXPECT_TRUE(target.rfind("#", 0) == 0 || target.rfind("data:image/png;base64,", 0) == 0) << target;
    }
    EXPECT_GT(hrefs, 6u);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A copy of a sample sheet and its table under another name, its map
// coordinates moved by `shiftX` metres.
void CopySheet(const std::string& from, const std::string& to, double shiftX = 0) {
    ASSERT_TRUE(WriteFile(to + ".tif", ReadFile(from + ".tif")));
    std::string table;
    for (const std::string& line : Lines(ReadFile(from + ".txt"))) {
        const size_t open = line.find('('), comma = line.find(',', open);
        if (line.find("Label") == std::string::npos || open == std::string::npos ||
            comma == std::string::npos) {
            table += line + "\n";
            continue;
        }
        const double x = std::stod(line.substr(open + 1, comma - open - 1)) + shiftX;
        char number[64];
        std::snprintf(number, sizeof number, "%.3f", x);
        table += line.substr(0, open + 1) + number + line.substr(comma) + "\n";
    }
    ASSERT_TRUE(WriteFile(to + ".txt", table));
}

TEST_F(JobReport, EveryNameIsShownAsTextWhateverItHolds) {
    const std::string dir = CaseDir("names");
    const std::string name = "<b>\"ne\" & 'x'\n";
    CopySheet(data_.dir + "/sheet-ne", dir + "/" + name);
    const ChildResult run =
        Mosaic({"-q", dir + "/" + name + ".txt", "-o", dir + "/m.tif", "--html", dir + "/r.html"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string page = ReadFile(dir + "/r.html");
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(Count(page, "&lt;b&gt;&quot;ne&quot; &amp; &#39;x&#39;\xEF\xBF\xBD.tif"), 2u);  // outline, list
    EXPECT_NE(page.find("\\u003cb\\u003e\\\"ne\\\" \\u0026 'x'\\u000a.tif"), std::string::npos);
}

TEST_F(JobReport, SheetsThatNeedAttentionAreListedAndLinked) {
    const std::string dir = CaseDir("attention");
    SampleData grey;
    ASSERT_TRUE(MakeSampleData(QUILVANE_SAMPLEDATA, dir + "/data", true, &grey));
    CopySheet(grey.dir + "/sheet-se", dir + "/far", -100000);  // left of the output: gives nothing
    // A palette image and one that declares nodata, each where a sample sheet lies.
    const GdalImage ne = ReadWithGdal(grey.dir + "/sheet-ne.tif", false);
    ImageSpec palette;
    palette.width = uint32_t(ne.width);
    palette.height = uint32_t(ne.height);
    palette.palette = true;
    ASSERT_TRUE(WriteImage(dir + "/pal.tif", palette));
    ASSERT_TRUE(WriteFile(dir + "/pal.txt", ReadFile(grey.dir + "/sheet-ne.txt")));
    RegisterGdal();
    GDALDatasetH se = GDALOpen((grey.dir + "/sheet-se.tif").c_str(), GA_ReadOnly);
    const char* argv[] = {"-a_nodata", "0", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(argv), nullptr);
    GDALClose(GDALTranslate((dir + "/nd.tif").c_str(), se, options, nullptr));
    GDALTranslateOptionsFree(options);
    GDALClose(se);
    ASSERT_TRUE(WriteFile(dir + "/nd.txt", ReadFile(grey.dir + "/sheet-se.txt")));

    std::vector<std::string> args{grey.outputTable};
    args.insert(args.end(), grey.sources.begin(), grey.sources.end());
    args.insert(args.end(), {dir + "/far.txt", dir + "/pal.txt", dir + "/nd.txt", "-q", "-o", dir + "/m.tif",
                             "--html", dir + "/r.html"});
    const ChildResult run = RunProgram(QUILVANE_MOSAIC, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string page = ReadFile(dir + "/r.html");
    EXPECT_NE(Between(page, "<ul id=\"idle-sheets\">", "</ul>").find("href=\"#sheet-6\""), std::string::npos);
    EXPECT_NE(Between(page, "<ul id=\"idle-sheets\">", "</ul>").find(HtmlEscapedPath(dir + "/far.tif")),
              std::string::npos);
    const std::string cut = Between(page, "<ul id=\"cut-sheets\">", "</ul>");
    EXPECT_NE(cut.find(HtmlEscapedPath(grey.dir) +
                       "/sheet-nw.tif</a>: 11.6% outside (left of column 0, above row 0)"),
              std::string::npos)
        << cut;
    const std::string marked = Between(page, "<ul id=\"nodata-palette-sheets\">", "</ul>");
    EXPECT_NE(
        marked.find("href=\"#sheet-7\" class=\"path\">" + HtmlEscapedPath(dir) + "/pal.tif</a>: palette"),
        std::string::npos)
        << marked;
    EXPECT_NE(marked.find("href=\"#sheet-8\" class=\"path\">" + HtmlEscapedPath(dir) +
                          "/nd.tif</a>: declares nodata"),
              std::string::npos)
        << marked;
    // The warnings of the run, each linked to the sheet it names.
    const std::string warnings = Between(page, "<ol id=\"warnings\">", "</ol>");
    EXPECT_NE(warnings.find("is a palette image"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("<a href=\"#sheet-7\">(footprint)</a>"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("contributes nothing"), std::string::npos) << warnings;
}

// GeoTIFF sheets: their tables written by the host, their CRS and one's
// nodata value come from GDAL, and the page says so.
TEST_F(JobReport, GeoTiffSheetsShowTheirCrsGeneratedTablesAndNodata) {
    const std::string dir = CaseDir("geotiff");
    GeoSheet west, east;
    east.transform[0] = west.transform[0] + west.width;
    east.seed = 1;
    ASSERT_TRUE(WriteGeoTiff(dir + "/west.tif", west) && WriteGeoTiff(dir + "/east.tif", east));
    GDALDatasetH ds = GDALOpen((dir + "/east.tif").c_str(), GA_Update);
    ASSERT_TRUE(ds != nullptr);
    ASSERT_EQ(GDALSetRasterNoDataValue(GDALGetRasterBand(ds, 1), 0), CE_None);
    GDALClose(ds);
    const ChildResult run = RunProgram(
        QUILVANE_MOSAIC,
        {"-q", "-o", dir + "/m.tif", "--html", dir + "/r.html", dir + "/west.tif", dir + "/east.tif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string page = ReadFile(dir + "/r.html");
    EXPECT_NE(
        Between(page, "<ul id=\"nodata-palette-sheets\">", "</ul>").find("east.tif</a>: declares nodata"),
        std::string::npos);
    EXPECT_EQ(Count(Between(page, "<ul id=\"nodata-palette-sheets\">", "</ul>"), "<li>"), 1u);
    EXPECT_NE(Between(page, "<tr><th>CRS</th><td>", "</td>").find("EPSG:32633"), std::string::npos);
    // Per sheet for the pointer: name, size, pixel size, then its flags:
    // CRS 1, nodata 2, table written by the host 64.
    EXPECT_NE(page.find("[\"west.tif\",64,48,1,1,65,null]"), std::string::npos);
    EXPECT_NE(page.find("[\"east.tif\",64,48,1,1,67,null]"), std::string::npos);
    // Written from a geotransform, the tables fit exactly: no residuals to show.
    EXPECT_NE(page.find("<p id=\"no-residuals\">"), std::string::npos);
}

// A page named like one of the inputs is never written over it: neither when
// the job refuses the overwrite, nor when it fails before it could know.
TEST_F(JobReport, PageNeverReplacesAnInput) {
    const std::string dir = CaseDir("input-page");
    const std::string table = dir + "/out.html";  // a table is known by its content, not its name
    const std::string text = ReadFile(data_.outputTable);
    ASSERT_TRUE(WriteFile(table, text));
    std::vector<std::string> args{table};
    args.insert(args.end(), data_.sources.begin(), data_.sources.end());
    args.insert(args.end(), {"-q", "-o", dir + "/m.tif", "--html", table});
    const ChildResult refused = RunProgram(QUILVANE_MOSAIC, args);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("would overwrite the input"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(table), text);
    args.insert(args.begin() + 1, dir + "/missing.txt");  // fails before the outputs are checked
    const ChildResult failed = RunProgram(QUILVANE_MOSAIC, args);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("missing.txt"), std::string::npos) << failed.err;
    EXPECT_EQ(ReadFile(table), text);
}

// A sheet deleted after the engine opened it and before its rows (while the
// host writes its coefficient dump into a pipe this test reads, as in the
// test of lost sources): the page lists it as lost, linked.
TEST(JobReportArchive, SheetLostWhileComposingIsListed) {
    TempDir dir;
    const SheetGrid grid(dir.Path().string(), 40, 2);
    const int gone = grid.Count() - 1;  // its handle is closed: the pool holds fewer
    WriteFile(dir.File("list.txt"), SourceList(grid));
    ChildOptions options;
    options.openFilesLimit = 64;
    options.args = {"-q",
                    "-f",
                    "raw",
                    "-s",
                    grid.Size(),
                    "-o",
                    dir.File("m.kqr"),
                    "--dump",
                    dir.File("dump.fifo"),
                    "--html",
                    dir.File("r.html"),
                    dir.File("output.txt"),
                    "--sources-from",
                    dir.File("list.txt")};
    const LostMidway midway =
        RunLosingASheetMidway(QUILVANE_MOSAIC, options, dir.File("dump.fifo"), grid.Image(gone));
    ASSERT_TRUE(midway.piped);
    ASSERT_TRUE(midway.dumping) << "no dump from the host";
    ASSERT_TRUE(midway.removed);
    const ChildResult& run = midway.run;
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string page = ReadFile(dir.File("r.html"));
    const std::string lost = Between(page, "<ul id=\"lost-sheets\">", "</ul>");
    EXPECT_NE(lost.find("<a href=\"#sheet-" + std::to_string(gone) + "\" class=\"path\">" +
                        HtmlEscapedPath(grid.Image(gone)) + "</a>"),
              std::string::npos)
        << lost;
    EXPECT_EQ(Count(lost, "<li>"), 1u);
    EXPECT_NE(Between(page, "<ol id=\"warnings\">", "</ol>").find("could not be read again while composing"),
              std::string::npos);
}

// A page that cannot be written fails the job, which says that the mosaic
// is complete without it.
TEST_F(JobReport, PageThatCannotBeWrittenFailsTheJobAfterTheMosaic) {
    const std::string dir = CaseDir("unwritable");
    const ChildResult run = Mosaic({"-q", "-o", dir + "/m.tif", "--html", dir + "/missing/r.html"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot write the report '" + dir +
                           "/missing/r.html': No such file or directory; the "
                           "mosaic '" +
                           dir + "/m.tif' is complete without it"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(ReadWithGdal(dir + "/m.tif", false).readable);
}

}  // namespace
}  // namespace quilvane::test
