// Which way the data of a SCSI command moves, by operation code.
#pragma once

#include <cstdint>

namespace pelloria {

enum ScsiDirection : uint8_t { kScsiDataIn = 0, kScsiDataOut = 1, kScsiNoData = 2 };

ScsiDirection ScsiDirectionOf(uint8_t opcode);

}  // namespace pelloria
