#include "converters/common/conversion_params.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#define QUILVANE_GETCWD _getcwd
#else
#include <unistd.h>
#define QUILVANE_GETCWD getcwd
#endif

#include "common/number_text.h"
#include "common/piece_reader.h"
#include "converters/common/report_failure.h"

namespace quilvane::converters {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

constexpr const char* kParamFileName = "inparam.txt";
// The path is built in a buffer of this size, as every line is read.
constexpr std::size_t kPathBuffer = PieceReader::kParameterBuffer;
constexpr const char* kMissingPrompt = "Press ENTER to exit";

// The whole current directory, or what could be had of it when the system
// refuses (empty then).
std::string CurrentDirectory() {
    std::vector<char> buffer(kPathBuffer);
    for (;;) {
        if (QUILVANE_GETCWD(buffer.data(), static_cast<int>(buffer.size())) != nullptr)
            return std::string(buffer.data());
        if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::optional<ConversionParams> ReadConversionParamsFrom(const std::string& path, bool repeatMissing) {
    // Read as bytes on every platform, CR LF folded by the reader: a Ctrl-Z
    // is a character here, as it always was on Linux, not the end of the file.
    PieceReader reader(PieceReader::kParameterBuffer);
    if (!reader.Open(path).ok()) {
        ReportFailure("Open file error: " + path, kMissingPrompt);
        return std::nullopt;
    }

    ConversionParams params;
    std::string line;
    if (reader.Next(line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        params.RawPath = line;
    }

    // One number buffer: emptied before each read unless repeatMissing, and a
    // read at the end of the file leaves it as it was.
    std::string buffer;
    int32_t* const targets[] = {&params.SampleCount, &params.Width, &params.Height};
    for (int32_t* target : targets) {
        if (!repeatMissing) buffer.clear();
        if (reader.Next(line)) buffer = line;
        *target = *ParseLeadingInt32(buffer, IntOverflow::kSaturate);
    }
    // A file that opens but cannot be read (a directory opens for reading
    // here) is no parameter file: reported like one that does not open.
    if (reader.Failed()) {
        ReportFailure("Open file error: " + path, kMissingPrompt);
        return std::nullopt;
    }
    return params;
}

std::optional<ConversionParams> ReadConversionParams(bool repeatMissing) {
    std::string directory = CurrentDirectory();
    // The path is built in a 260-byte buffer: a directory that does not fit
    // cannot name the file, so the report shows as much of it as fits.
    if (directory.empty() || directory.size() > kPathBuffer - 1) {
        directory.resize(std::min(directory.size(), kPathBuffer - 1));
        ReportFailure("Open file error: " + directory, kMissingPrompt);
        return std::nullopt;
    }
    std::string path = directory;
    path.push_back(kSeparator);  // even after a root's separator, as the file system accepts
    path += kParamFileName;
    return ReadConversionParamsFrom(path, repeatMissing);
}

}  // namespace quilvane::converters
