// A format of a block device through udisks2, as the desktop's disk tools
// do it: the Block interface's Format method with type "vfat", the label,
// and an erase of every sector unless the format is quick. The call goes
// through gdbus (by its absolute path, without a shell). udisks chooses the
// FAT width and the cluster size itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/volume.h"

namespace plat::lnx {

// The udisks object path of a block node ("/dev/sdb1" ->
// "/org/freedesktop/UDisks2/block_devices/sdb1"); characters other than
// letters and digits are written as "_XX" in hex, as udisks names them.
std::string UdisksBlockObjectPath(const std::string& node);

// The gdbus command line that formats `node`.
std::vector<std::string> UdisksFormatCommand(const std::string& node,
                                             const dev::FormatOptions& options);

// Runs the format: 0, or a Windows error number (kErrorNotSupported without
// gdbus, kErrorInvalidName for a label udisks cannot take,
// kErrorGenFailure when udisks refused).
uint32_t UdisksFormat(const std::string& node, const dev::FormatOptions& options);

}  // namespace plat::lnx
