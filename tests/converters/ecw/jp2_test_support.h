// Helpers for the compression layer tests: a deterministic test picture, a
// temporary directory, and a JP2 decoder built on OpenJPEG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrevo_test {

// A picture with smooth shapes, hard edges and a little noise, so the encoder
// has real work to do and rate control uses its budget. Interleaved samples.
std::vector<uint8_t> MakePicture(uint32_t width, uint32_t height, uint32_t bands);

// A fresh directory under the system's temporary directory, removed with its
// contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct DecodedImage {
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bands = 0;
  int colorSpace = 0;                    // OPJ_COLOR_SPACE value
  std::vector<std::vector<uint8_t>> planes;  // one width x height plane per band
};

// Decodes the JP2 file at `path` completely.
DecodedImage DecodeJp2(const std::string& path);

// PSNR in dB of the decoded planes against interleaved original samples.
double Psnr(const DecodedImage& decoded, const std::vector<uint8_t>& original);

bool FileExists(const std::string& path);
uint64_t FileSize(const std::string& path);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace ostrevo_test
