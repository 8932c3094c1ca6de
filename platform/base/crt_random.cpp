/*
 * Wraps one thread-local generator, so seeding affects only the calling thread.
 */
#include "platform/base/crt_random.h"

namespace plat {
namespace {
thread_local CrtRandom t_random;
}

void srand(uint32_t seed) {
  t_random.Seed(seed);
}
int rand() {
  return t_random.Next();
}

}  // namespace plat
