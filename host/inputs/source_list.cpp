#include "inputs/source_list.h"

#include <cstring>

#include "base/paths.h"
#include "common/piece_reader.h"

namespace quilvane::host {
namespace {

bool Blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

void Take(std::string& line, std::vector<std::string>& paths) {
    if (!Blank(line) && line[0] != '#') paths.push_back(line);
    line.clear();
}

// Lines are joined from the reader's pieces, so that a path of any length
// reads whole; the reader has already folded a CR LF into a LF. A piece ends
// a line when the reader counted its line feed (a piece cut at a NUL does not
// show it). A NUL cuts only its piece: no path holds one, and the open that
// follows fails on what is left.
Result<std::vector<std::string>> ReadLines(PieceReader& reader, const std::string& name) {
    std::vector<std::string> paths;
    std::string line, piece;
    for (size_t lines = 0; reader.Next(piece);) {
        line += piece;
        if (reader.LineFeeds() == lines) continue;
        lines = reader.LineFeeds();
        if (!line.empty() && line.back() == '\n') line.pop_back();
        Take(line, paths);
    }
    if (reader.Failed())
        return Status::IoError("cannot read source list " + name + ": " + std::strerror(reader.Error()));
    // A last line without its newline.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Take(line, paths);
    return paths;
}

}  // namespace

Result<std::vector<std::string>> ReadSourceList(const std::string& path) {
    PieceReader reader(PieceReader::kFill);
    if (path == "-") {
        const Status opened = reader.OpenStandardInput();
        if (!opened.ok())
            return Status::IoError("cannot read source list (standard input): " + opened.message());
        return ReadLines(reader, "(standard input)");
    }
    const Status opened = reader.Open(path);
    if (!opened.ok())
        return Status::NotFound("cannot read source list " + Quoted(path) + ": " + opened.message());
    return ReadLines(reader, Quoted(path));
}

}  // namespace quilvane::host
