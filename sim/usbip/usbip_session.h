// One client connection of the USB/IP server, from its first operation
// request to its end: a device list (then the connection closes), or an
// import followed by the URB traffic of the imported device until the
// client lets go, the device leaves the bus or the server stops.
//
// URBs of one endpoint complete in order. A URB the device answers with NAK
// waits in its endpoint's queue and is submitted again while the connection
// waits for the client's next message; CMD_UNLINK takes it out (RET_UNLINK
// with -ECONNRESET and no RET_SUBMIT), or answers 0 when the URB is done.
//
// A message that cannot be read as the protocol says (a short or unknown
// operation, an unknown command, sizes out of bounds) gets an error reply
// where the protocol has one, and the connection ends; the server goes on.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/usbip/exported_device.h"

namespace sim::usbip {

// Largest transfer buffer and number of isochronous packets a URB may carry.
inline constexpr uint32_t kMaxUrbBytes = 16u << 20;
inline constexpr uint32_t kMaxIsoPackets = 4096;

// Serves `fd` (a connected stream socket, closed by the caller) until the
// connection ends or `stop` is set. `log` (may be empty) gets one line per
// event worth telling: imports, ends, refused requests.
void ServeConnection(int fd, const std::vector<std::shared_ptr<ExportedDevice>>& devices,
                     const std::atomic<bool>& stop,
                     const std::function<void(const std::string&)>& log);

}  // namespace sim::usbip
