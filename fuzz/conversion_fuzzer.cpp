// The converters' whole run, in process: the input picks the converter, the
// parameter file's numbers and the form of the raw row file's path, and the
// rest of it is the raw row file. Whatever they are, a run ends with 0 (the
// image is written and the raw row file deleted) or 1 (the raw row file is
// still there, unchanged), without a sanitizer report.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "converters/ecw/ostrevo.h"
#include "converters/tiff/lindorra.h"
#include "scratch_dir.h"

namespace {

using quilvane::fuzz::Violated;

// Raw row file names as a host might write them into the parameter file
// (sub/ does not exist, so that one is missing).
const char* const kRawNames[] = {"img.kqr", "img.KQR", "img", "a.kqr.kqr", "img.kqr ", "sub/img.kqr"};

using quilvane::fuzz::Exists;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quilvane::fuzz::Scratch();
    // Progress and messages go to stdout; a failure waits for a key, which
    // an input at its end gives at once.
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout))
        Violated("cannot redirect the console");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool ostrevo = in.ConsumeBool();
    const char* rawName = in.PickValueInArray(kRawNames);
    // Small images keep every run short; the edges of each range are the
    // numbers a broken host writes.
    const int samples = in.ConsumeIntegralInRange<int>(-1, 5);
    const int width = in.ConsumeIntegralInRange<int>(-2, 70);
    const int height = in.ConsumeIntegralInRange<int>(-2, 70);
    const std::vector<uint8_t> raw = in.ConsumeRemainingBytes<uint8_t>();

    quilvane::fuzz::CurrentDir scratch(quilvane::fuzz::Scratch().Path());
    for (const char* old : {"img.kqr", "img.KQR", "img", "a.kqr.kqr", "img.kqr ", "img.tif", "img.ecw",
                            "a.tif", "a.ecw.ecw", "img.ecw "})
        std::remove(old);
    const std::string params = std::string(rawName) + "\n" + std::to_string(samples) + "\n" +
                               std::to_string(width) + "\n" + std::to_string(height) + "\n";
    if (!quilvane::fuzz::WriteFile("inparam.txt", params)) return 0;
    const bool written = quilvane::fuzz::WriteFile(rawName, raw.data(), raw.size());

    const int code = ostrevo ? quilvane::converters::RunOstrevo() : quilvane::converters::RunLindorra();
    if (std::getenv("QUILVANE_FUZZ_TRACE"))
        std::fprintf(stderr, "%s %s %d %d %d (%zu bytes) -> %d\n", ostrevo ? "ostrevo" : "lindorra", rawName,
                     samples, width, height, raw.size(), code);
    if (code != 0 && code != 1) Violated("exit code other than 0 or 1");
    if (!written && code != 1) Violated("a missing raw row file was converted");
    if (written && code == 1 && quilvane::fuzz::ReadBytes(rawName) != raw)
        Violated("a failed run changed its raw row file");
    if (code == 0 && Exists(rawName)) Violated("a finished run kept its raw row file");
    return 0;
}
