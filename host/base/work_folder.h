// The job's private folder for what the engine needs and the user did not
// ask for: tables written from the sources' georeferencing or the output
// grid, and links that put each source image beside its table under the
// name the engine derives. Made with mode 0700 and removed with everything
// in it when its owner goes, whichever way the job ends (the job's
// interrupt guard turns Ctrl-C into such an ending).
// One thread at a time per folder.
#pragma once

#include <memory>
#include <string>

#include "common/status.h"

namespace quilvane::host {

class WorkFolder {
public:
    // A fresh folder under TMPDIR (else /tmp), or under `fallbackParent`
    // when none can be made there. Fails with the system's reason.
    static Result<std::unique_ptr<WorkFolder>> Make(const std::string& fallbackParent);
    // A fresh folder under `parent` only: for what other machines must read
    // too, beside the output on the filesystem they share.
    static Result<std::unique_ptr<WorkFolder>> MakeIn(const std::string& parent);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The path of entry `name` of the folder.
    std::string File(const std::string& name) const;
    // Writes entry `name` with `text`; fails with the system's reason.
    Status Write(const std::string& name, const std::string& text) const;
    // Makes entry `name` a symbolic link to `target`, made absolute.
    Status Link(const std::string& name, const std::string& target) const;

private:
    explicit WorkFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace quilvane::host
