// A private scratch directory for one fuzz or replay process, removed at exit.
// Single-threaded: fuzz targets run their inputs one at a time.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quilvane_fuzz {

class ScratchDir {
public:
    // Creates a fresh directory under TMPDIR, else in memory (/dev/shm) where
    // there is one, else /tmp; aborts when it cannot, since no input can be
    // run without one. Every input rewrites files, which costs milliseconds
    // on a disk and microseconds in memory.
    ScratchDir() {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string base = tmpdir && *tmpdir ? tmpdir : "/tmp";
        if (!(tmpdir && *tmpdir) && access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string pattern = base + "/quilvane-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) std::abort();
        path_ = buffer.data();
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Makes dir the current directory for its lifetime, then returns to where the
// process was, so that the driver's own relative paths (corpus, artifacts)
// keep working between inputs.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) {
        if (!getcwd(previous_, sizeof previous_) || chdir(dir.c_str()) != 0) std::abort();
    }
    ~InDirectory() {
        if (chdir(previous_) != 0) std::abort();
    }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    char previous_[PATH_MAX];
};

// Replaces the file at path with exactly these bytes; false when it cannot.
inline bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

inline bool WriteBytes(const std::string& path, const std::string& text) {
    return WriteBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The whole content of a file; empty when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

// Stops the process the way a sanitizer report does when a target finds a
// broken guarantee that no sanitizer can see (a wrong result).
[[noreturn]] inline void Violated(const char* what) {
    std::fprintf(stderr, "guarantee violated: %s\n", what);
    std::abort();
}

}  // namespace quilvane_fuzz
