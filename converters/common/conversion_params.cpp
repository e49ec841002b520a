#include "converters/common/conversion_params.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#define QUILVANE_GETCWD _getcwd
#else
#include <unistd.h>
#define QUILVANE_GETCWD getcwd
#endif

#include "converters/common/c_file.h"
#include "converters/common/line_pieces.h"
#include "converters/common/report_failure.h"

namespace quilvane::converters {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

constexpr const char* kParamFileName = "inparam.txt";
constexpr const char* kMissingPrompt = "Press ENTER to exit";

// The whole current directory, or what could be had of it when the system
// refuses (empty then).
std::string CurrentDirectory() {
    std::vector<char> buffer(kPieceBuffer);
    for (;;) {
        if (QUILVANE_GETCWD(buffer.data(), static_cast<int>(buffer.size())) != nullptr)
            return std::string(buffer.data());
        if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int32_t ParseLeadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate toward the limit of the sign so INT32_MIN is reachable.
    int64_t value = 0;
    const int64_t limit = negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX};
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) value = limit;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

std::optional<ConversionParams> ReadConversionParamsFrom(const std::string& path, bool repeatMissing) {
    CFile file(path.c_str(), "r");
    if (!file.IsOpen()) {
        ReportFailure("Open file error: " + path, kMissingPrompt);
        return std::nullopt;
    }

    ConversionParams params;
    if (std::optional<std::string> line = ReadPiece(file.Get())) {
        std::string& raw = *line;
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.pop_back();
        params.RawPath = raw;
    }

    // One number buffer: emptied before each read unless repeatMissing, and a
    // read at the end of the file leaves it as it was.
    std::string buffer;
    int32_t* const targets[] = {&params.SampleCount, &params.Width, &params.Height};
    for (int32_t* target : targets) {
        if (!repeatMissing) buffer.clear();
        if (std::optional<std::string> line = ReadPiece(file.Get())) buffer = *line;
        *target = ParseLeadingInt(buffer);
    }
    // A file that opens but cannot be read (a directory opens for reading
    // here) is no parameter file: reported like one that does not open.
    if (std::ferror(file.Get())) {
        ReportFailure("Open file error: " + path, kMissingPrompt);
        return std::nullopt;
    }
    file.Close();
    return params;
}

std::optional<ConversionParams> ReadConversionParams(bool repeatMissing) {
    std::string directory = CurrentDirectory();
    // The path is built in a 260-byte buffer: a directory that does not fit
    // cannot name the file, so the report shows as much of it as fits.
    if (directory.empty() || directory.size() > kPieceBuffer - 1) {
        directory.resize(std::min(directory.size(), kPieceBuffer - 1));
        ReportFailure("Open file error: " + directory, kMissingPrompt);
        return std::nullopt;
    }
    std::string path = directory;
    path.push_back(kSeparator);  // even after a root's separator, as the file system accepts
    path += kParamFileName;
    return ReadConversionParamsFrom(path, repeatMissing);
}

}  // namespace quilvane::converters
