/*
 * Builds repeatable file trees for copy benchmarks and times shell commands.
 */
#include "bench/trellon/bench_tree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace trellon::bench {

uint64_t MakeMixedTree(const std::string& root, uint64_t targetBytes) {
  std::filesystem::create_directories(root);
  uint64_t total = 0;
  std::vector<char> data(4 << 20);
  // The shifted index changes the pattern from one 512-byte block to the next, so neighbouring
  // blocks differ.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
  for (unsigned i = 0; total < targetBytes; ++i) {
    // Sizes from 0 bytes to 4 MB; every tenth file is small, every 50th empty.
    uint64_t size = i % 50 == 0 ? 0 : i % 10 == 0 ? (i * 37) % 4000 : (i * 7919u) % (4u << 20);
    // The last file is cut to what is left, so the total comes out at exactly targetBytes.
    if (size > targetBytes - total) size = targetBytes - total;
    // 8 and 3 share no factor, so the files spread over 24 folders: file 9 goes to Folder 1/sub0.
    std::string folder = root + "/Folder " + std::to_string(i % 8) + "/sub" + std::to_string(i % 3);
    std::filesystem::create_directories(folder);
    std::string name = folder + "/file number " + std::to_string(i) + (i % 2 ? ".bin" : ".TXT");
    std::ofstream out(name, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(size));
    total += size;
  }
  return total;
}

void MakeFlatFolder(const std::string& root, unsigned count, uint32_t size) {
  std::filesystem::create_directories(root);
  std::vector<char> data(size);
  for (unsigned i = 0; i < count; ++i) {
    // Only the low byte of `i` survives the cast, so file 256 has the same bytes as file 0.
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 131) ^ i);
    std::ofstream out(root + "/photograph " + std::to_string(i) + ".jpeg", std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
}

double TimeCommand(const std::string& command) {
  auto t0 = std::chrono::steady_clock::now();
  // The parentheses make the redirection cover every part of a compound command. The time includes
  // starting the shell.
  int rc = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
  auto t1 = std::chrono::steady_clock::now();
  if (rc != 0) std::fprintf(stderr, "command failed: %s\n", command.c_str());
  return Seconds(t0, t1);
}

}  // namespace trellon::bench
