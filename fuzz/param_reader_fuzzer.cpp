// Converters' parameter-file reader: the first byte picks the reading mode
// (bit 0: repeatMissing) and whether the file exists at all (bit 1: absent),
// the rest is "inparam.txt". The reader must answer a record or its failure
// report, never read past a buffer, and never wait on a closed input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "converters/common/conversion_params.h"
#include "scratch_dir.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader finds its file in the current directory (the scratch
    // directory, entered per input), writes its report to stdout and then
    // waits for a key: give it a sink and an input that is already at its end.
    quilvane::fuzz::Scratch();
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout))
        quilvane::fuzz::Violated("cannot redirect the console");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    quilvane::fuzz::CurrentDir scratch(quilvane::fuzz::Scratch().Path());
    const bool repeatMissing = (data[0] & 1) != 0;
    const bool absent = (data[0] & 2) != 0;
    std::remove("inparam.txt");
    if (!absent && !quilvane::fuzz::WriteFile("inparam.txt", data + 1, size - 1)) return 0;

    auto params = quilvane::converters::ReadConversionParams(repeatMissing);
    if (absent) {
        if (params) quilvane::fuzz::Violated("a record without a parameter file");
        return 0;
    }
    if (!params) quilvane::fuzz::Violated("an existing parameter file was not read");
    const std::string& raw = params->RawPath;
    if (raw.size() > 259) quilvane::fuzz::Violated("raw path longer than one piece");
    if (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n'))
        quilvane::fuzz::Violated("raw path keeps its line end");
    return 0;
}
