// The report page in a real browser (headless Chromium): the sample data's
// page shows every footprint by name, its residuals and warnings, names the
// sheet at a place, and draws; a failed job's page shows the failure and no
// quick-look; a page of 10 000 sheets opens and draws. Skipped, with the
// reason, where Chromium cannot start.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "browser.h"
#include "report_reading.h"
#include "sample_data_suite.h"
#include "sheet_grid.h"

namespace quilvane::test {
namespace {

class ReportPage : public SampleDataSuite {
protected:
    static void SetUpTestSuite() {
        SampleDataSuite::SetUpTestSuite();
        browser_ = std::make_unique<Browser>();
    }
    static void TearDownTestSuite() {
        browser_.reset();
        SampleDataSuite::TearDownTestSuite();
    }
    void SetUp() override {
        if (!browser_->WhyNot().empty()) GTEST_SKIP() << browser_->WhyNot();
    }

    // The sample data's page, after `options`.
    static std::string SamplePage(const std::string& dir, const std::vector<std::string>& options,
                                  int expectedExit = 0) {
        std::vector<std::string> args{data_.outputTable};
        args.insert(args.end(), data_.sources.begin(), data_.sources.end());
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-q", "--html", dir + "/r.html"});
        const ChildResult run = RunProgram(QUILVANE_MOSAIC, args);
        EXPECT_EQ(run.exitCode, expectedExit) << run.err;
        return dir + "/r.html";
    }

    inline static std::unique_ptr<Browser> browser_;
};

// The text of each element of the DOM that opens with `open`, in order.
std::vector<std::string> Texts(const std::string& dom, const std::string& open, const std::string& close) {
    std::vector<std::string> texts;
    for (size_t at = dom.find(open); at != std::string::npos; at = dom.find(open, at + 1))
        texts.push_back(Between(dom, ">", close, at));
    return texts;
}

TEST_F(ReportPage, SampleMosaicShowsItsSheetsResidualsAndWarnings) {
    const std::string dir = CaseDir("sample");
    const std::string page = SamplePage(dir, {"-o", dir + "/m.tif"});
    // Quick-look pixel (440, 240) lies in sheet-grid alone, the last sheet:
    // its table puts it at columns 360 to 519, rows 180 to 299 of the output.
    const ChildResult run = browser_->Dom(Browser::FileUrl(page) + "#at=440,240");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string& dom = run.out;
    // One footprint per sheet, named, in list order.
    std::vector<std::string> titles;
    for (size_t at = dom.find("<polygon id=\"sheet-"); at != std::string::npos;
         at = dom.find("<polygon id=\"sheet-", at + 1))
        titles.push_back(Between(dom, "<title>", "</title>", at));
    ASSERT_EQ(titles.size(), data_.sources.size());
    for (size_t i = 0; i < titles.size(); ++i)
        EXPECT_EQ(titles[i], data_.sources[i].substr(0, data_.sources[i].size() - 4) + ".tif");
    // The residuals, the rotated sheet's first, and the one warning, linked.
    const std::string residuals = Between(dom, "<table id=\"residual-table\">", "</table>");
    EXPECT_GE(Count(residuals, "<tr>"), 20u);
    EXPECT_NE(Between(residuals, "<tbody>", "</tr>").find("sheet-rotated.tif"), std::string::npos);
    const std::vector<std::string> warnings =
        Texts(Between(dom, "<ol id=\"warnings\">", "</ol>"), "<li>", "</li>");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("sheet-nw.tif' lies outside the 551 x 421 output raster"), std::string::npos);
    // The script ran to its end, the map of sheets decoded, the place named.
    const std::string body = Between(dom, "<body", ">");
    EXPECT_NE(body.find("data-map-ready=\"1\""), std::string::npos) << body;
    EXPECT_NE(body.find("data-read-ms=\""), std::string::npos) << body;
    const std::string info = Between(dom, "<div id=\"sheet-info\"", "</div>");
    EXPECT_NE(info.find("data-sheet=\"5\""), std::string::npos) << info;
    EXPECT_NE(info.find("sheet-grid.tif\n160 x 120 pixels"), std::string::npos) << info;
}

// A screenshot of the page that is not blank: many colours, most of the
// window not white.
void ExpectDrawn(const Browser& browser, const std::string& page, const std::string& png) {
    const ChildResult run = browser.Screenshot(Browser::FileUrl(page), png, 1200, 1000);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const GdalImage shot = ReadWithGdal(png);
    ASSERT_TRUE(shot.readable);
    ASSERT_EQ(shot.width, 1200);
    ASSERT_GE(shot.bands, 3);
    std::set<uint32_t> colours;
    size_t white = 0;
    const size_t pixels = size_t(shot.width) * size_t(shot.height);
    for (size_t p = 0; p < pixels; ++p) {
        const uint8_t* rgb = &shot.pixels[p * size_t(shot.bands)];
        colours.insert(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
        if (rgb[0] > 245 && rgb[1] > 245 && rgb[2] > 245) ++white;
    }
    EXPECT_GT(colours.size(), 1000u);
    EXPECT_LT(white, pixels / 2);
}

TEST_F(ReportPage, ScreenshotShowsTheMosaic) {
    const std::string dir = CaseDir("screenshot");
    ExpectDrawn(*browser_, SamplePage(dir, {"-o", dir + "/m.tif"}), dir + "/shot.png");
}

TEST_F(ReportPage, FailedJobShowsTheFailureAndNoQuickLook) {
    const std::string dir = CaseDir("failed");
    const std::string page = SamplePage(dir, {"-o", dir + "/missing/m.tif"}, 1);
    const ChildResult run = browser_->Dom(Browser::FileUrl(page));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(Between(run.out, "<div id=\"failure\"", "</div>").find("cannot create output"),
              std::string::npos);
    EXPECT_EQ(run.out.find("id=\"quick-look\""), std::string::npos);
    EXPECT_NE(run.out.find("id=\"no-quick-look\""), std::string::npos);
    EXPECT_NE(Between(run.out, "<body", ">").find("data-read-ms=\""), std::string::npos);
}

// 10 000 sheets: the page keeps its size and the browser opens and draws it
// (how fast is measured by bench/archive, not here).
TEST(ReportPageArchive, TenThousandSheetsOpenAndDraw) {
    const Browser browser;
    if (!browser.WhyNot().empty()) GTEST_SKIP() << browser.WhyNot();
    TempDir dir;
    const SheetGrid grid(dir.Path().string(), 100, 100);
    WriteFile(dir.File("list.txt"), SourceList(grid));
    const ChildResult run =
        RunProgram(QUILVANE_MOSAIC,
                   {"-q", "-f", "raw", "-s", grid.Size(), "-o", dir.File("m.kqr"), "--html",
                    dir.File("r.html"), dir.File("output.txt"), "--sources-from", dir.File("list.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string page = ReadFile(dir.File("r.html"));
    EXPECT_LT(page.size(), 25u << 20);
    EXPECT_NE(page.find("10 000 sheets: their outlines are drawn as one shape"), std::string::npos);
    // Pixel (505, 505) lies in the sheets of grid columns and rows 50 alone
    // (sheets 10 pixels apart, 12 wide): sheet 5050.
    const ChildResult dom = browser.Dom(Browser::FileUrl(dir.File("r.html")) + "#at=505,505", 20000);
    ASSERT_EQ(dom.exitCode, 0) << dom.err;
    const std::string body = Between(dom.out, "<body", ">");
    EXPECT_NE(body.find("data-map-ready=\"1\""), std::string::npos) << body;
    EXPECT_NE(body.find("data-read-ms=\""), std::string::npos) << body;
    EXPECT_NE(dom.out.find("<path id=\"outlines\""), std::string::npos);
    EXPECT_EQ(dom.out.find("<polygon"), std::string::npos);  // no sheet needs a shape of its own
    const std::string info = Between(dom.out, "<div id=\"sheet-info\"", "</div>");
    EXPECT_NE(info.find("Sheet 5051 of 10000: " + grid.Image(5050) + "\n"), std::string::npos) << info;
    ExpectDrawn(browser, dir.File("r.html"), dir.File("shot.png"));
}

}  // namespace
}  // namespace quilvane::test
