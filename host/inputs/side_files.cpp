/*
 * Answers whether a CRS side file may lie beside an image by trying seven candidate names. A
 * folder holding at least listFrom_ of the counted paths is read once with readdir, and only its
 * side-file-like names are kept. Every other folder, and any folder whose listing failed or was
 * cut short, is checked one name at a time.
 */
#include "inputs/side_files.h"

#include <dirent.h>

#include <cerrno>

#include "base/paths.h"
#include "common/file_identity.h"

namespace quilvane::host {
namespace {

// A listing keeps only names with these endings, and every candidate in MayExistBeside ends in one
// of them, so a name absent from a complete listing is truly absent.
const char* const kEndings[] = {".tab", ".TAB", ".aux", ".AUX", ".aux.xml"};

bool SideFileLike(const std::string& name) {
    for (const char* ending : kEndings)
        if (EndsWith(name, ending)) return true;
    return false;
}

}  // namespace

SideFiles::SideFiles(const std::vector<std::string>& paths, size_t listFrom) : listFrom_(listFrom) {
    for (const std::string& path : paths) ++folders_[DirName(path)].paths;
}

bool SideFiles::Present(const std::string& candidate) {
    auto found = folders_.find(DirName(candidate));
    // Folders that were never counted, or that hold fewer counted paths than listFrom_, are not
    // listed.
    if (found == folders_.end() || found->second.paths < listFrom_)
        return IdentityOfPath(candidate).has_value();
    Folder& folder = found->second;
    if (!folder.tried) {
        folder.tried = true;
        if (DIR* dir = opendir(found->first.c_str())) {
            errno = 0;
            while (const dirent* entry = readdir(dir))
                if (SideFileLike(entry->d_name)) folder.names.insert(entry->d_name);
            // A listing cut short by an error proves nothing missing.
            folder.listed = errno == 0;
            closedir(dir);
            if (folder.listed)
                ++listed_;
            else
                folder.names.clear();
        }
    }
    return folder.listed ? folder.names.count(BaseName(candidate)) > 0
                         : IdentityOfPath(candidate).has_value();
}

bool SideFiles::MayExistBeside(const std::string& image) {
    // The stem is cut only at a dot after the last separator, so "maps.v2/sheet" keeps its whole
    // name: the dot at 4 lies before the slash at 7.
    const size_t dot = image.rfind('.');
    const size_t slash = image.find_last_of("/\\");
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? image.substr(0, dot)
                                 : image;
    for (const std::string& side : {stem + ".tab", stem + ".TAB", image + ".aux.xml", stem + ".aux",
                                    stem + ".AUX", image + ".aux", image + ".AUX"})
        if (Present(side)) return true;
    return false;
}

}  // namespace quilvane::host
