// quilvane-mosaic: composes one georeferenced mosaic through the engine's
// exported functions, as any host would.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "mosaic_job.h"
#include "options.h"

int main(int argc, char** argv) {
    using namespace quilvane::host;
    const std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    try {
        options = ParseOptions(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "quilvane-mosaic: %s (see quilvane-mosaic --help)\n", e.what());
        return 2;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? UsageText().c_str() : VersionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    try {
        RunMosaic(options);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "quilvane-mosaic: %s (see quilvane-mosaic --help)\n", e.what());
        return 2;
    } catch (const JobFailure& e) {
        std::fprintf(stderr, "quilvane-mosaic: error: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quilvane-mosaic: error: %s\n", e.what());
        return 1;
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "quilvane-mosaic: error: cannot write to standard output\n");
        return 1;
    }
    return 0;
}
