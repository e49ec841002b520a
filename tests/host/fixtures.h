// For tests of quilvane-mosaic: running the programs, and the generated
// sample data. Directories, files, images and child processes come from
// tests/support.
// For test code, one thread at a time.
#pragma once

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/tiff_images.h"

namespace quilvane::test {

// Runs program with these arguments, standard input at its end; the other
// options as given.
inline ChildResult RunProgram(const std::string& program, std::vector<std::string> args,
                              ChildOptions options = {}) {
    options.args = std::move(args);
    return RunChild(program, options);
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
    if (RunProgram(generator, args).exitCode != 0) return false;
    data->dir = dir;
    data->outputTable = dir + "/output.txt";
    data->sources.clear();
    std::ifstream list(dir + "/sources.lst");
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) data->sources.push_back(dir + "/" + line);
    return !data->sources.empty();
}

}  // namespace quilvane::test
