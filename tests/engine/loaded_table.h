// A control-point table written into a test's folder and loaded by the engine's
// own CGeoTable, for the tables' tests. For test code, one thread at a time.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "tables/cgeotable.h"

namespace quilvane::test {

inline CGeoTable Loaded(const TempDir& dir, const std::string& bytes, const char* name = "table.txt") {
    CGeoTable t;
    EXPECT_TRUE(t.Load(dir.Write(name, bytes)));
    return t;
}

}  // namespace quilvane::test
