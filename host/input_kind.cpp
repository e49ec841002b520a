#include "input_kind.h"

#include <cstdio>

#include "common/c_file.h"

namespace quilvane::host {

bool LooksLikeTiff(const std::string& path) {
    CFile file(path.c_str(), "rb");
    if (!file.IsOpen()) return false;
    unsigned char head[4] = {0, 0, 0, 0};
    if (std::fread(head, 1, sizeof head, file.Get()) != sizeof head) return false;
    // "II" little-endian or "MM" big-endian, then 42 (classic) or 43 (BigTIFF).
    const bool little = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

}  // namespace quilvane::host
