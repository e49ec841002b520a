/*
 * Makes a job's private working folder with mkdtemp, under TMPDIR or a given parent, and removes
 * it with everything in it when the owning WorkFolder is destroyed. Entries are named inside it by
 * File, filled by Write through WriteTextFile, or made symbolic links by Link. The constructor is
 * private, so callers hold the folder through the unique_ptr that Make or MakeIn return.
 */
#include "base/work_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/paths.h"
#include "base/text_file.h"

namespace quilvane::host {
namespace {

// mkdtemp makes the folder with mode 0700.
std::string MakeUnder(const std::string& parent, int* error) {
    std::string pattern = JoinPath(parent, "quilvane-mosaic-XXXXXX");
    // mkdtemp replaces the X's in place, so the pattern goes into a writable, null-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        *error = errno;
        return "";
    }
    return buffer.data();
}

}  // namespace

Result<std::unique_ptr<WorkFolder>> WorkFolder::Make(const std::string& fallbackParent) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    int error = 0;
    std::string path = MakeUnder(base, &error);
    // When the fallback is tried, its errno replaces the first one, so the message gives the last
    // reason.
    if (path.empty() && !fallbackParent.empty()) path = MakeUnder(fallbackParent, &error);
    if (path.empty())
        return Status::IoError("cannot make a working folder under " + Quoted(base) +
                               (fallbackParent.empty() ? "" : " or " + Quoted(fallbackParent)) + ": " +
                               std::strerror(error));
    return std::unique_ptr<WorkFolder>(new WorkFolder(path));
}

Result<std::unique_ptr<WorkFolder>> WorkFolder::MakeIn(const std::string& parent) {
    int error = 0;
    const std::string path = MakeUnder(parent, &error);
    if (path.empty())
        return Status::IoError("cannot make a working folder under " + Quoted(parent) + ": " +
                               std::strerror(error));
    return std::unique_ptr<WorkFolder>(new WorkFolder(path));
}

WorkFolder::~WorkFolder() {
    // Failures are ignored, so the destructor never throws.
    std::error_code ignored;
    // Links are removed, never followed.
    std::filesystem::remove_all(path_, ignored);
}

std::string WorkFolder::File(const std::string& name) const { return JoinPath(path_, name); }

Status WorkFolder::Write(const std::string& name, const std::string& text) const {
    return WriteTextFile(File(name), text);
}

Status WorkFolder::Link(const std::string& name, const std::string& target) const {
    std::error_code error;
    // A relative target would otherwise resolve against the work folder, not the current directory
    // it was given in.
    const std::filesystem::path absolute = std::filesystem::absolute(target, error);
    if (error) return Status::IoError("cannot find the folder of " + Quoted(target) + ": " + error.message());
    if (symlink(absolute.c_str(), File(name).c_str()) != 0)
        return Status::IoError("cannot link " + Quoted(File(name)) + " to " + Quoted(target) + ": " +
                               std::strerror(errno));
    return Status::Ok();
}

}  // namespace quilvane::host
