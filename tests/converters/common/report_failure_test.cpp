#include "converters/common/report_failure.h"

#include <gtest/gtest.h>

#include "support/console_capture.h"

namespace quilvane::test {
namespace {

using namespace quilvane::converters;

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

// The host reads each line as it comes, so the line must have left stdout's
// buffer by itself: Written() reads the file without flushing.
TEST(WriteLine, LineReachesFileWithoutExplicitFlush) {
    ConsoleCapture console;
    WriteLine("Write tags...");
    EXPECT_EQ(console.Written(), "Write tags...\n");
}

}  // namespace
}  // namespace quilvane::test
