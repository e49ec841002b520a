#include "tables/table_list.h"

#include <utility>

namespace quilvane {

void TableList::Append(const CGeoTable& table) { Tables.push_back(table); }
void TableList::Append(CGeoTable&& table) { Tables.push_back(std::move(table)); }

const CGeoTable* TableList::At(int32_t index) const {
    if (index < 0 || index >= Size()) return nullptr;
    return &Tables[static_cast<size_t>(index)];
}

int32_t TableList::Size() const { return static_cast<int32_t>(Tables.size()); }

void TableList::RemoveAll() { Tables.clear(); }

}  // namespace quilvane
