/*
 * Keeps each table in its own heap allocation within a vector, so pointers from At survive later
 * appends until RemoveAll destroys them; both Append forms construct through make_unique.
 */
#include "tables/table_list.h"

#include <memory>
#include <utility>

namespace quilvane {

void TableList::Append(const CGeoTable& table) { Tables.push_back(std::make_unique<CGeoTable>(table)); }
void TableList::Append(CGeoTable&& table) { Tables.push_back(std::make_unique<CGeoTable>(std::move(table))); }

const CGeoTable* TableList::At(int32_t index) const {
    if (index < 0 || index >= Size()) return nullptr;
    return Tables[static_cast<size_t>(index)].get();
}

int32_t TableList::Size() const { return static_cast<int32_t>(Tables.size()); }

void TableList::RemoveAll() { Tables.clear(); }

}  // namespace quilvane
