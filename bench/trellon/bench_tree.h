// The source tree of the benchmarks: about 200 MB of files of mixed sizes in
// nested folders, and the timing helpers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "bench/bench_figures.h"

namespace trellon::bench {

// Writes the tree under `root`; returns its total bytes.
uint64_t MakeMixedTree(const std::string& root, uint64_t targetBytes);

// Writes `count` files of `size` bytes into one folder `root`, their names
// sharing a long prefix (so their 8.3 names take numeric tails).
void MakeFlatFolder(const std::string& root, unsigned count, uint32_t size);

using ftbench::Seconds;

// Runs a command line of fixed, quoted paths and returns its wall time.
double TimeCommand(const std::string& command);

}  // namespace trellon::bench
