/*
 * Derives a world file's name from the image's name, and its six-line text from a raster-to-map
 * transform; WriteWorldFile passes that text to WriteTextFile.
 */
#include "geo/world_file.h"

#include <cmath>
#include <cstdio>

#include "base/paths.h"
#include "base/text_file.h"

namespace quilvane::host {

std::string WorldFilePath(const std::string& imagePath) {
    const std::string base = BaseName(imagePath);
    const size_t dot = base.rfind('.');
    // A name with no dot, only a leading dot (".hidden") or a trailing dot gets ".wld" appended;
    // BaseName keeps dots in directory names from counting.
    if (dot == std::string::npos || dot == 0 || dot + 1 >= base.size()) return imagePath + ".wld";
    const std::string ext = base.substr(dot + 1);
    const std::string stem = imagePath.substr(0, imagePath.size() - ext.size());
    // A one-letter extension just gains a 'w': x.j becomes x.jw.
    if (ext.size() == 1) return stem + ext + "w";
    return stem + ext.front() + ext.back() + "w";
}

std::string WorldFileText(const Affine& t) {
    double centreX, centreY;
    t.Apply(0.5, 0.5, &centreX, &centreY);
    double values[6] = {t.a2, t.b2, t.a3, t.b3, centreX, centreY};
    // Rounding noise of the recovered slopes would print as "-0.0000000000".
    for (double& v : values)
        if (std::fabs(v) < 1e-11) v = 0.0;
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.10f\n%.10f\n%.10f\n%.10f\n%.10f\n%.10f\n", values[0], values[1],
                  values[2], values[3], values[4], values[5]);
    return buffer;
}

Status WriteWorldFile(const std::string& path, const Affine& rasterToMeters) {
    return WriteTextFile(path, WorldFileText(rasterToMeters));
}

}  // namespace quilvane::host
