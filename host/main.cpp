// quilvane-mosaic: composes one georeferenced mosaic through the engine's
// exported functions, as any host would.
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/file_limit.h"
#include "mosaic_job.h"
#include "options.h"

namespace {

// The one place where a failure becomes a message and an exit code: 2 for a
// mistake in the command line, 1 for everything else.
int Fail(const quilvane::Status& status) {
    if (status.code() == quilvane::StatusCode::kInvalidArgument) {
        std::fprintf(stderr, "quilvane-mosaic: %s (see quilvane-mosaic --help)\n", status.message().c_str());
        return 2;
    }
    std::fprintf(stderr, "quilvane-mosaic: error: %s\n", status.message().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quilvane::host;
    const std::vector<std::string> args(argv + 1, argv + argc);
    quilvane::Result<Options> options = ParseOptions(args);
    if (!options.ok()) return Fail(options.status());
    if (options->help || options->version) {
        std::fputs(options->help ? UsageText().c_str() : VersionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    RaiseFileLimit();
    quilvane::Status done;
    try {
        done = RunMosaic(std::move(*options));
    } catch (const std::exception& e) {
        // Only the standard library throws here (memory, mostly).
        done = quilvane::Status::IoError(e.what());
    }
    if (!done.ok()) return Fail(done);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "quilvane-mosaic: error: cannot write to standard output\n");
        return 1;
    }
    return 0;
}
