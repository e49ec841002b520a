#include "inputs/source_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/c_file.h"

namespace quilvane::host {
namespace {

bool Blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

Result<std::vector<std::string>> ReadLines(std::FILE* in, const std::string& name) {
    std::vector<std::string> paths;
    std::string line;
    for (int c; (c = std::getc(in)) != EOF;) {
        if (c != '\n') {
            line.push_back(char(c));
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!Blank(line) && line[0] != '#') paths.push_back(line);
        line.clear();
    }
    if (std::ferror(in))
        return Status::IoError("cannot read source list " + name + ": " + std::strerror(errno));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Blank(line) && line[0] != '#') paths.push_back(line);  // a last line without its newline
    return paths;
}

}  // namespace

Result<std::vector<std::string>> ReadSourceList(const std::string& path) {
    if (path == "-") return ReadLines(stdin, "(standard input)");
    CFile file(path.c_str(), "rb");
    if (!file.IsOpen())
        return Status::NotFound("cannot read source list '" + path + "': " + std::strerror(errno));
    return ReadLines(file.Get(), "'" + path + "'");
}

}  // namespace quilvane::host
