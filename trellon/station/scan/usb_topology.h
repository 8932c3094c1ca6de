// The walk of the USB 2.0 root hubs (listed under Enum\USB\ROOT_HUB20) and
// every hub below them with the hub I/O controls: each connected non-hub
// device goes into UsbDeviceTable with its hub number, port index and the
// drive letters the device tree gives it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/device/handle.h"

namespace trellon {

// Resets the tables, reads the drive-letter map and walks the root hubs.
void RefreshUsbTopology();

void EnumerateRootHubs();
// Walks the hub when `hubName` (without "\??\") names a USB 2.0 root hub.
void AddRootHub(int& rootHubNumber, const char* hubName);
// `kind` 0 for a root hub, else the level of the external hub.
void OpenAndWalkHub(const std::string& hubName, const uint8_t* connection, int& rootHubNumber,
                    int kind);
void EnumerateHubPorts(const std::string& hubName, plat::HANDLE hub, int ports, int& rootHubNumber,
                       int level);

// The serial-number string of the device on `port` of the hub, as the hub
// walk reads it: the last whole string descriptor of the listed languages,
// narrowed to bytes; empty when the device has none.
std::string ReadPortSerial(plat::HANDLE hub, uint32_t port, const uint8_t* connection);

}  // namespace trellon
