// A fresh private directory per test (or per process) for the files a test
// writes itself, removed with everything in it when its owner goes. Made
// under TMPDIR, else the system's temporary folder, so a test never depends on
// where the clone lives or who runs it.
// For test code, one thread at a time.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quilvane::test {

// The folder for temporary files: TMPDIR, else /tmp.
inline std::string TempBase() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

class TempDir {
public:
    // Aborts when no directory can be made: no test can run without one.
    explicit TempDir(const std::string& base = TempBase()) : path_(Make(base)) {
        if (path_.empty()) {
            std::perror(("quilvane test: no directory under " + base).c_str());
            std::abort();
        }
    }
    // A directory under base, or nullptr when none can be made there.
    static std::unique_ptr<TempDir> TryIn(const std::string& base) {
        const std::string path = Make(base);
        return path.empty() ? nullptr : std::unique_ptr<TempDir>(new TempDir(Adopt{}, path));
    }
    ~TempDir() {
        std::error_code ignored;
        // Entries a test made unreadable must not outlive it.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The path of an entry of the directory (which need not exist).
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Writes an entry with exactly these bytes; returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    struct Adopt {};
    TempDir(Adopt, const std::string& path) : path_(path) {}
    static std::string Make(const std::string& base) {
        std::string pattern = base + "/quilvane-test-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
    }

    std::filesystem::path path_;
};

// Replaces the file at path with exactly these bytes; false when it cannot.
inline bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

inline bool WriteFile(const std::string& path, const std::string& bytes) {
    return WriteFile(path, bytes.data(), bytes.size());
}

inline std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    const std::string path = File(name);
    if (!WriteFile(path, bytes)) throw std::runtime_error("cannot write " + path);
    return path;
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

// Whether something stands at path (a link is followed).
inline bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string bytes = ReadFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The names in a directory, hidden ones included; empty when it cannot be read.
inline std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir, ignored))
        names.insert(e.path().filename().string());
    return names;
}

}  // namespace quilvane::test
