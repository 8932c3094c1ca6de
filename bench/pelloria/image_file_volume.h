// A card of the benchmark: the volume of one drive letter backed by a raw
// image file, read and written with direct I/O where the file system allows
// it, answering the few SCSI commands the card layer sends.
#pragma once

#include <memory>
#include <string>

#include "platform/device/backend.h"
#include "platform/device/volume.h"

namespace pelloria::bench {

// Opens (creating when needed) `path` as a card of `bytes`; null when the
// file cannot be had. `direct` tells whether O_DIRECT is in use.
std::shared_ptr<plat::dev::Volume> OpenImageVolume(const std::string& path, uint64_t bytes,
                                                   bool* direct);

// A backend with the one volume at `letter`.
std::shared_ptr<plat::dev::DeviceBackend> SingleCardBackend(char letter,
                                                            std::shared_ptr<plat::dev::Volume> v);

// Opens `path` as a card of `bytes` and makes it drive E: of the device
// backend; false, said on stderr, when the file cannot be had.
bool InstallImageCard(const std::string& path, uint64_t bytes, bool* direct);

}  // namespace pelloria::bench
