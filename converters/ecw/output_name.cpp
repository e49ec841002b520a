/*
 * Builds the image name from the raw row file's path by replacing ".kqr" with ".ecw".
 */
#include "converters/ecw/output_name.h"

namespace quilvane::converters {

std::string MakeOutputName(const std::string& rawPath) {
    static const std::string kRaw = ".kqr";
    static const std::string kImage = ".ecw";
    std::string name = rawPath;
    for (std::string::size_type at = name.find(kRaw); at != std::string::npos;
         at = name.find(kRaw, at + kImage.size())) {
        name.replace(at, kRaw.size(), kImage);
    }
    return name;
}

}  // namespace quilvane::converters
