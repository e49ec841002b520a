/*
 * Names a table's image: its name less four characters, plus ".tif".
 */
#include "common/table_image.h"

namespace quilvane {

std::string ImagePathForTable(const std::string& table) {
    if (table.size() < 4) return "";
    return table.substr(0, table.size() - 4) + ".tif";
}

}  // namespace quilvane
