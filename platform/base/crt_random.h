// The C runtime's rand/srand as the programs' generated data expects them:
// the linear congruential generator with per-thread state, so a seed gives
// the same sequence on every station.
#pragma once

#include <cstdint>

namespace plat {

constexpr int kRandMax = 0x7FFF;

class CrtRandom {
 public:
  explicit CrtRandom(uint32_t seed = 1) : state_(seed) {}
  void Seed(uint32_t seed) { state_ = seed; }
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};

// Per-thread generator, seeded with 1 on each new thread.
void srand(uint32_t seed);
int rand();

}  // namespace plat
