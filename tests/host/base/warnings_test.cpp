// Warnings said once per job, a band's added to its job's.
#include <gtest/gtest.h>

#include <string>

#include "base/warnings.h"

namespace quilvane::test {
namespace {

using namespace quilvane::host;

// Band processes read the job's own tables and say the same warnings: the
// job says each once, and of a band's standard error only its warnings.
TEST(Warnings, EachIsSaidOnceAndABandAddsOnlyItsNewOnes) {
    testing::internal::CaptureStderr();
    host::Warn("table 't.txt', line 3: first");
    host::Warn("table 't.txt', line 3: first");
    host::RepeatWarnings(
        "quilvane-mosaic: warning: table 't.txt', line 3: first\n"
        "Wrote rows 0 to 9\n"
        "quilvane-mosaic: warning: source image 's.tif' could not be read again while composing (gone)\n"
        "quilvane-mosaic: error: not a warning\n"
        "quilvane-mosaic: warning: source image 's.tif' could not be read again while composing (gone)\n");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "quilvane-mosaic: warning: table 't.txt', line 3: first\n"
        "quilvane-mosaic: warning: source image 's.tif' could not be read again while composing (gone)\n");
}

}  // namespace
}  // namespace quilvane::test
