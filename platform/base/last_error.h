// The per-thread last-error number of the Windows-shaped calls.
#pragma once

#include <cstdint>

namespace plat {

uint32_t GetLastError();
void SetLastError(uint32_t error);

}  // namespace plat
