// A suite of end-to-end cases over one copy of the sample data, made once for
// the suite, with a folder of its own for each case. Needs QUILVANE_SAMPLEDATA,
// the sample-data generator.
// For test code, one thread at a time.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "fixtures.h"

namespace quilvane::test {

class SampleDataSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<TempDir>();
        root_ = scratch_->Path();
        ASSERT_TRUE(MakeSampleData(QUILVANE_SAMPLEDATA, root_ + "/data", false, &data_));
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    static std::string CaseDir(const std::string& name) {
        const std::string dir = root_ + "/" + name;
        mkdir(dir.c_str(), 0755);
        return dir;
    }

    inline static std::unique_ptr<TempDir> scratch_;
    inline static std::string root_;
    inline static SampleData data_;
};

}  // namespace quilvane::test
