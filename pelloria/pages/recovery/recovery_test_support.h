// What the recovery tests share: the page's list and folder choice as
// records, and FAT images made by mkfs.fat and mtools in a temporary folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pelloria/pages/recovery/recovered_file.h"

namespace pelloria::testing {

namespace fs = std::filesystem;

struct ListedRow {
  std::string text;
  RecoveredFile record;
};

class RecordingList : public RecoveryList, public RecoveryFolderChooser {
 public:
  void AddFoundFile(const std::string& text, const RecoveredFile& record) override {
    rows.push_back({text, record});
  }
  std::vector<RecoveredFile> ListedFiles() override {
    std::vector<RecoveredFile> files;
    for (auto& r : rows) files.push_back(r.record);
    return files;
  }
  bool ChooseFolder(std::string* f) override {
    ++folderAsks;
    *f = folder;
    return !cancel;
  }
  void TickAll() {
    for (auto& r : rows) r.record.ticked = true;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (auto& r : rows) t.push_back(r.text);
    return t;
  }

  std::vector<ListedRow> rows;
  std::string folder;
  bool cancel = false;
  int folderAsks = 0;
};

inline std::vector<uint8_t> ReadHostFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteHostFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A scratch folder for one test, removed with it.
struct ScratchFolder {
  ScratchFolder() {
    path = fs::temp_directory_path() /
           ("pelloria_recovery_" + std::to_string(getpid()) + "_" + std::to_string(counter()++));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchFolder() { fs::remove_all(path); }
  static int& counter() {
    static int n = 0;
    return n;
  }
  fs::path path;
};

// Runs a command line of the image tools; true when it exited with 0.
inline bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A FAT image of `kb` KiB made by mkfs.fat with `options` ("-F 12"), with
// mtools calls on it.
struct FatImage {
  FatImage(const fs::path& folder, uint32_t kb, const std::string& options)
      : path(folder / "fat.img") {
    made = Run("mkfs.fat -C " + options + " '" + path.string() + "' " + std::to_string(kb));
  }
  bool Mkdir(const std::string& dir) { return Run("mmd -i '" + path.string() + "' ::" + dir); }
  bool Copy(const fs::path& file, const std::string& to) {
    return Run("mcopy -i '" + path.string() + "' '" + file.string() + "' ::" + to);
  }
  bool Delete(const std::string& name) { return Run("mdel -i '" + path.string() + "' ::" + name); }
  std::vector<uint8_t> Bytes() const { return ReadHostFile(path); }

  fs::path path;
  bool made = false;
};

// `n` bytes that differ from file to file.
inline std::vector<uint8_t> Content(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + seed + i / 253);
  return v;
}

}  // namespace pelloria::testing
