// Makes flash controller emulations for the rig's devices of kind "flash".
//
// Keys of a device's section (all optional):
//   profile             a catalogue name (default "qx7150")
//   serial              the factory USB serial number (default: the profile's)
//   model               W01..W18 or a 16-bit model word (overrides the profile's)
//   firmware            "major.minor.build" in hexadecimal digits ("5.01.00")
//   mode                the factory operating mode (3, 4, 7, 8, 14, 21 ...)
//   bad_blocks_top      factory bad blocks at the top of the last zone
//   bad_blocks          factory bad blocks spread over the flash
//   erase_keeps_marks   1/0: a block erase keeps factory bad marks
//   lock_switch         1: the lock switch is on (write protect)
//   fault_flash_id      N: the first N flash-ID reads fail (-1 all)
//   fault_status        N: the first N controller status reads fail (-1 all)
//   fault_isp           stage:status[:times], stages jump, header, body,
//                       header-verify, body-verify; several separated by ','
//   fault_page          zone/block/page that does not read back; several by ','
//   fault_password      "never-settles"
//   fault_drop_on       vendor sub-function (hex) in whose middle the drive drops off
//   fault_bbt_full      1: the bad-block table has reached the reserve block
//   fault_preformat     1: the preformat reports failure
#pragma once

#include <memory>
#include <string>

#include "sim/flashctl/flash_controller.h"
#include "sim/storage/device_emulation.h"

namespace sim {

// Registers the factory for kind "flash" (call before a rig is loaded).
void RegisterFlashControllerEmulation();

}  // namespace sim

namespace sim::flashctl {

// The controller a rig section describes; null with *error on a bad key.
std::unique_ptr<FlashController> MakeFlashController(const EmulationSpec& spec, std::string* error);

}  // namespace sim::flashctl
