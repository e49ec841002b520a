// Small files the robustness tests make for themselves: a private directory,
// control-point tables, and whole-file reads and writes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quilvane_robust {

// The folder for temporary files: TMPDIR, else /tmp.
inline std::string TempBase() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// A fresh directory (under TMPDIR or /tmp unless given another base),
// removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& base = TempBase()) {
        std::string pattern = base + "/quilvane-robust-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) path_ = buffer.data();
    }
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        // Entries a test made unreadable must not outlive it.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

inline bool WriteFile(const std::string& path, const std::string& text) {
    return WriteFile(path, text.data(), text.size());
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A table whose raster (0,0) lies at map (x0, y0), one metre per pixel, rows
// running south. Sources are placed half a pixel off the output grid so that
// truncation toward zero picks one pixel unambiguously.
inline std::string TableAt(double x0, double y0) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Label1 (%.1f,%.1f) (0,0)\nLabel2 (%.1f,%.1f) (10,0)\nLabel3 (%.1f,%.1f) (0,10)\n", x0, y0,
                  x0 + 10, y0, x0, y0 - 10);
    return text;
}

}  // namespace quilvane_robust
