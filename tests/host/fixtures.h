// Files for tests of quilvane-mosaic: scratch directories and the generated
// sample data.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"

namespace quilvane_host_test {

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A new empty directory in the system's temporary folder (TMPDIR), or ""
// when none can be made.
inline std::string MakeScratchDir(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return "";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : "";
}

inline void RemoveTree(const std::string& dir) {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

struct SampleData {
    std::string dir;
    std::string outputTable;
    std::vector<std::string> sources;  // in composing order
};

// Runs the sample-data generator into `dir` (RGB unless `grey`).
inline bool MakeSampleData(const std::string& generator, const std::string& dir, bool grey,
                           SampleData* data) {
    std::vector<std::string> args;
    if (grey) args.push_back("--grey");
    args.push_back(dir);
    const std::string scratch = dir.substr(0, dir.rfind('/'));
    if (RunProcess(generator, args, scratch).exitCode != 0) return false;
    data->dir = dir;
    data->outputTable = dir + "/output.txt";
    data->sources.clear();
    std::ifstream list(dir + "/sources.lst");
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) data->sources.push_back(dir + "/" + line);
    return !data->sources.empty();
}

}  // namespace quilvane_host_test
