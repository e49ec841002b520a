// TableList: the ordered source tables, copies kept, null outside.
#include "tables/table_list.h"

#include <gtest/gtest.h>

#include "loaded_table.h"
#include "support/temp_dir.h"
#include "tables/cgeotable.h"
#include "worked_table.h"

namespace quilvane::test {
namespace {

// Append keeps a copy. Clearing t after the first Append leaves entry 0 with three points, while
// entry 1 holds the cleared table. An index of -1 or Size() answers null, before and after
// RemoveAll.
TEST(TableList, AppendsCopiesAndAnswersNullOutside) {
    TempDir dir;
    TableList list;
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(list.At(0), nullptr);
    CGeoTable t = Loaded(dir, quilvane::test::kThreePointTable);
    list.Append(t);
    t.Clear();
    list.Append(t);
    ASSERT_EQ(list.Size(), 2);
    EXPECT_EQ(list.At(0)->GetCount(), 3);
    EXPECT_EQ(list.At(1)->GetCount(), 0);
    EXPECT_EQ(list.At(-1), nullptr);
    EXPECT_EQ(list.At(2), nullptr);
    list.RemoveAll();
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(list.At(0), nullptr);
}

}  // namespace
}  // namespace quilvane::test
