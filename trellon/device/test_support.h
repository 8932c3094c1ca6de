// Small helpers of the layer's tests: a scratch folder and file contents.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace trellon::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trellon-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

inline std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// Gives an image of `size` bytes (a burner or firmware file under test) the
// sizes of its header: the part behind the header sector, split over a
// first part and one copy of a second one where it exceeds 16 bits.
inline void DeclareIspImageSizes(std::string& bytes) {
  if (bytes.size() < 512) return;
  uint32_t rest = static_cast<uint32_t>(bytes.size() - 512);
  uint32_t second = rest > 0xFFFF ? rest - 0xFFFF : 0;
  uint32_t first = rest - second;
  bytes[16] = static_cast<char>(first >> 8);
  bytes[17] = static_cast<char>(first);
  bytes[18] = static_cast<char>(second >> 8);
  bytes[19] = static_cast<char>(second);
  bytes[20] = static_cast<char>(second != 0 ? 1 : 0);
}

}  // namespace trellon::testing
