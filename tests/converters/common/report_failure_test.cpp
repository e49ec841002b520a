#include "converters/common/report_failure.h"

#include <gtest/gtest.h>

#include "console_capture.h"

namespace quilvane::converters {
namespace {

using quilvane_test::ConsoleCapture;

TEST(ReportFailure, MessagePromptThenTakesOneKey) {
    ConsoleCapture console("\nrest");
    ReportFailure("Incorrect input data", "Press ENTER to exit");
    EXPECT_EQ(console.Output(), "Incorrect input data\nPress ENTER to exit\n");
    EXPECT_EQ(std::getchar(), 'r');
}

TEST(ReportFailure, EndOfInputDoesNotWait) {
    ConsoleCapture console("");
    ReportFailure("Can't read input raster file", "Press Enter to exit");
    EXPECT_EQ(console.Output(), "Can't read input raster file\nPress Enter to exit\n");
}

TEST(WriteLine, LineReachesFileWithoutExplicitFlush) {
    ConsoleCapture console;
    WriteLine("Write tags...");
    // Read through the file, not stdout, to see that the line was flushed.
    EXPECT_EQ(console.Output(), "Write tags...\n");
}

}  // namespace
}  // namespace quilvane::converters
