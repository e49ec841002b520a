#include "inputs/input_kind.h"

#include "common/piece_reader.h"

namespace quilvane::host {
namespace {

constexpr size_t kMagicBytes = 4;

// "II" little-endian or "MM" big-endian, then 42 (classic) or 43 (BigTIFF).
bool StartsLikeTiff(const unsigned char (&head)[kMagicBytes]) {
    const bool little = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

}  // namespace

ArgumentLook LookAtArgument(const std::string& path) {
    ArgumentLook look;
    PieceReader reader(PieceReader::kTableBuffer);
    const Status opened = reader.Open(path);
    if (!opened.ok()) {
        look.table.emplace(opened);
        return look;
    }
    // The bytes looked at stay in the reader for the table's first line.
    unsigned char head[kMagicBytes] = {0, 0, 0, 0};
    look.tiff = reader.Peek(head, sizeof head) == sizeof head && StartsLikeTiff(head);
    if (!look.tiff) look.table.emplace(ReadControlPoints(reader));
    return look;
}

}  // namespace quilvane::host
