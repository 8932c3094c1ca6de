/*
 * Keeps the number in a thread-local that starts at 0, so threads never overwrite each other's.
 */
#include "platform/base/last_error.h"

namespace plat {
namespace {
thread_local uint32_t t_lastError = 0;
}

uint32_t GetLastError() {
  return t_lastError;
}
void SetLastError(uint32_t error) {
  t_lastError = error;
}

}  // namespace plat
