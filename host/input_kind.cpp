#include "input_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/piece_reader.h"
#include "common/unique_fd.h"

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

bool LooksLikeTiff(const std::string& path) {
    // A bare descriptor: four bytes need no stream buffer, nor the stream's
    // look at the file's size (one system call less for each of many sheets).
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return false;
    unsigned char head[kMagicBytes] = {0, 0, 0, 0};
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(file.Get(), head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return StartsLikeTiff(head);
}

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
