// The ordered list of source tables; a table's position is its index.
// One thread at a time, the engine state's caller.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tables/cgeotable.h"

namespace quilvane {

class TableList {
public:
    // Adds a copy after the last table.
    void Append(const CGeoTable& table);
    void Append(CGeoTable&& table);
    // The table at 0-based index, or nullptr outside the list. Owned by the list.
    const CGeoTable* At(int32_t index) const;
    int32_t Size() const;
    // Destroys every table; pointers from At become invalid.
    void RemoveAll();

private:
    // One allocation per table: addresses stay put while appending, and no
    // block of a deque is left mostly empty by a table of its size.
    std::vector<std::unique_ptr<CGeoTable>> Tables;
};

}  // namespace quilvane
