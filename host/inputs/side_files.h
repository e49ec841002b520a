// Whether a side file that GDAL takes a CRS from (MapInfo .tab, .aux.xml,
// .aux) may lie beside a source image. Beside each of many sheets that would
// be half a dozen failed lookups; a folder holding many sources is listed
// once instead. A listed name only sends the image on to GDAL, which decides
// as before, so the listing can cost work but never change a result.
// One thread at a time: it lists folders as they are asked about.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quilvane::host {

class SideFiles {
public:
    // A folder holding this many of the images is listed; fewer are looked up
    // name by name.
    static constexpr size_t kListFrom = 64;

    // `paths`: the images that may be asked about, or the tables beside them:
    // only their folders are counted.
    explicit SideFiles(const std::vector<std::string>& paths, size_t listFrom = kListFrom);

    // Whether `image` may have a CRS side file beside it: its .tab or .TAB,
    // .aux.xml, .aux or .AUX (after or in place of the extension). A folder
    // that cannot be listed is looked up name by name.
    bool MayExistBeside(const std::string& image);

    // Folders listed so far (for tests).
    size_t ListedFolders() const { return listed_; }

private:
    struct Folder {
        size_t paths = 0;
        bool tried = false;   // listing attempted
        bool listed = false;  // and it worked: `names` holds its side-file-like names
        std::unordered_set<std::string> names;
    };
    bool Present(const std::string& candidate);

    size_t listFrom_;
    size_t listed_ = 0;
    std::unordered_map<std::string, Folder> folders_;
};

}  // namespace quilvane::host
