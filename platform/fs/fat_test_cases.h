// The FAT layouts the volume tests run over: each FAT type with small and
// larger clusters, with and without a label.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fs/fat_geometry.h"

namespace plat::fs::test {

struct FatCase {
  const char* name;
  FatType type;
  int fatBits;
  int sectorsPerCluster;
  uint64_t bytes;
  const char* label;  // nullptr: no -n
};

inline std::vector<std::string> MkfsArgs(const FatCase& c) {
  std::vector<std::string> a = {
      "-F", std::to_string(c.fatBits), "-s", std::to_string(c.sectorsPerCluster), "-i", "1234ABCD"};
  if (c.label != nullptr) {
    a.push_back("-n");
    a.push_back(c.label);
  }
  return a;
}

inline const FatCase kFatCases[] = {
    {"Fat12Spc1Label", FatType::kFat12, 12, 1, 2u << 20, "MYDRIVE"},
    {"Fat12Spc4", FatType::kFat12, 12, 4, 4u << 20, nullptr},
    {"Fat16Spc2", FatType::kFat16, 16, 2, 8u << 20, "SIXTEEN"},
    {"Fat16Spc8", FatType::kFat16, 16, 8, 20u << 20, nullptr},
    {"Fat32Spc1Label", FatType::kFat32, 32, 1, 34u << 20, "THIRTYTWO"},
};

inline std::string CaseName(const FatCase& c) {
  return c.name;
}

}  // namespace plat::fs::test
