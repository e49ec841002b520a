// Sheets of a kind the engine does not compose are refused with the reason
// and the gdal_translate command that converts them; the converted copy then
// composes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace quilvane::test {
namespace {

// The same three-point table is written beside the output, each sheet and the converted copy, so
// only the image data differs between runs.
const char kTable[] = "Label1 (1000,2000) (0,0)\nLabel2 (1020,2000) (20,0)\nLabel3 (1000,1990) (0,10)\n";

// The command a message suggests, split into its arguments (the paths come
// quoted, the options not).
std::vector<std::string> SuggestedArguments(const std::string& message) {
    const std::string lead = "convert it with: gdal_translate ";
    const size_t at = message.find(lead);
    // An empty list makes gdal_translate run with no arguments, which the exit-code check below
    // then fails.
    if (at == std::string::npos) return {};
    std::vector<std::string> args;
    // The options run from just after the lead up to the first quote and are split on whitespace,
    // so "-ot Byte -scale 'a' 'b'" yields "-ot", "Byte", "-scale".
    std::istringstream words(message.substr(at + lead.size(), message.find('\'', at) - at - lead.size()));
    for (std::string word; words >> word;) args.push_back(word);
    // Each pair of quotes gives one argument without its quotes; setting open to close makes the
    // next search start after the closing quote.
    for (size_t open = message.find('\'', at); open != std::string::npos;
         open = message.find('\'', open + 1)) {
        const size_t close = message.find('\'', open + 1);
        args.push_back(message.substr(open + 1, close - open - 1));
        open = close;
    }
    return args;
}

TEST(OpenedImages, ASheetOfAnotherKindIsRefusedWithTheCommandThatConvertsIt) {
    struct Case {
        const char* name;
        ImageSpec spec;
        bool afterRgb;        // composed after an RGB sheet
        const char* options;  // what gdal_translate is told
    };
    // Each spec changes only the fields that make that sheet unacceptable and keeps the other
    // defaults.
    ImageSpec deep, deepRgb, planes, greyAlpha, rgba, grey;
    deep.bits = 16;
    deepRgb.bits = 16;
    deepRgb.samples = 3;
    planes.samples = 3;
    planes.planar = PLANARCONFIG_SEPARATE;
    greyAlpha.samples = 2;
    rgba.samples = 4;
    const Case cases[] = {
        {"16 bits", deep, false, "-ot Byte -scale"},
        {"16 bits RGB", deepRgb, false, "-ot Byte -scale -co INTERLEAVE=PIXEL"},
        {"separate planes", planes, false, "-co INTERLEAVE=PIXEL"},
        {"grey and alpha", greyAlpha, false, "-b 1"},
        {"RGB and alpha", rgba, false, "-b 1 -b 2 -b 3 -co INTERLEAVE=PIXEL"},
        {"grey among RGB", grey, true, "-b 1 -b 1 -b 1 -co INTERLEAVE=PIXEL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string output = dir.Write("output.txt", kTable);
        // Every sheet is 20 x 10 pixels, matching the pixel positions (20,0) and (0,10) in kTable,
        // so the table places it whatever its sample layout.
        ImageSpec spec = c.spec;
        spec.width = 20;
        spec.height = 10;
        ASSERT_TRUE(WriteImage(dir.File("sheet.tif"), spec));
        const std::string sheet = dir.Write("sheet.txt", kTable);
        ImageSpec rgb;
        rgb.width = 20;
        rgb.height = 10;
        rgb.samples = 3;
        ASSERT_TRUE(WriteImage(dir.File("rgb.tif"), rgb));
        const std::string rgbTable = dir.Write("rgb.txt", kTable);
        std::vector<std::string> sources{sheet};
        // For the grey case the RGB sheet is listed first, so the grey sheet follows an RGB one
        // and is refused for that reason.
        if (c.afterRgb) sources.insert(sources.begin(), rgbTable);
        // The output table comes before the sources; the sheet's table is always the last
        // argument.
        std::vector<std::string> args{"-q", "-o", dir.File("m.tif"), output};
        args.insert(args.end(), sources.begin(), sources.end());
        const ChildResult refused = RunProgram(QUILVANE_MOSAIC, args);
        EXPECT_EQ(refused.exitCode, 1) << refused.err;
        // The suggested target is sheet-8bit.tif beside the sheet, and both paths appear in single
        // quotes after the options.
        EXPECT_NE(refused.err.find(std::string("convert it with: gdal_translate ") + c.options + " '" +
                                   dir.File("sheet.tif") + "' '" + dir.File("sheet-8bit.tif") + "'"),
                  std::string::npos)
            << refused.err;

        // The command does what it says: its copy composes.
        const ChildResult converted = RunProgram("/usr/bin/gdal_translate", SuggestedArguments(refused.err));
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
        // Replacing the last argument swaps only the refused sheet's table for the converted
        // copy's, so an RGB table placed before it stays.
        args.back() = dir.Write("sheet-8bit.txt", kTable);
        const ChildResult composed = RunProgram(QUILVANE_MOSAIC, args);
        EXPECT_EQ(composed.exitCode, 0) << composed.err;
    }
}

}  // namespace
}  // namespace quilvane::test
