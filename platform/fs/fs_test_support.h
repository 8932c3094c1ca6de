// Test helpers: temporary folders, FAT images made by mkfs.fat and filled by
// mtools, and runs of those tools with their output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/memory_sector_device.h"

namespace plat::fs::test {

// A fresh folder under the system's temp folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ToolResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr
};

// Runs `args` (no shell) with MTOOLS_SKIP_CHECK=1 and a UTF-8 locale.
ToolResult RunTool(const std::vector<std::string>& args);

// A sparse file of `bytes` formatted by mkfs.fat with `mkfsArgs` before the name.
bool MakeFatImage(const std::string& path, uint64_t bytes,
                  const std::vector<std::string>& mkfsArgs);

void WriteHostFile(const std::string& path, const std::string& content);
std::string ReadHostFile(const std::string& path);
std::vector<uint8_t> ReadHostBytes(const std::string& path);
void WriteHostBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Content of a given size that differs from offset to offset.
std::string Pattern(size_t size, unsigned seed);

// "fsck.fat -n": clean when it exits 0 without a complaint; the used and
// total cluster counts from its summary line.
struct FsckReport {
  bool clean = false;
  uint32_t usedClusters = 0;
  uint32_t totalClusters = 0;
  std::string output;
};
FsckReport Fsck(const std::string& image);

// mdir -b -/ listing of every path on the image, one per line ("::/a/b").
std::vector<std::string> MtoolsTree(const std::string& image);
// mtype of one file.
std::string MtoolsRead(const std::string& image, const std::string& path);

}  // namespace plat::fs::test
