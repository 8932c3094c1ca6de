// The station's USB tables of one topology refresh: the connected non-hub
// devices with their hub, port and drive letters (UsbDeviceTable), the
// counters of the walk (UsbScanState), and the USB ids of the drives of the
// last scan (UsbIdList). Only the UI thread touches them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trellon {

constexpr int kUsbDeviceEntries = 128;
constexpr int kUsbIdPairs = 26;
constexpr int kUsbIdCellBytes = 25;
constexpr uint8_t kFirstRootHubNumber = 64;

struct UsbDeviceEntry {
  uint8_t present = 0;
  uint8_t hubNumber = 0xFF;  // 64 and up: a root hub; 1 and up: an external hub
  uint8_t portIndex = 0xFF;  // port number minus 1
  uint8_t letter1 = 0xFF;    // letter indexes, 0 = A
  uint8_t letter2 = 0xFF;
  uint8_t kind = 0;
  char text1[64] = {};  // kept empty by the station
  char text2[64] = {};
  uint8_t area[528] = {};
};

extern UsbDeviceEntry UsbDeviceTable[kUsbDeviceEntries];

struct UsbScanState {
  uint8_t externalHubCount = 0;
  uint8_t deviceCount = 0;  // entries filled
  uint8_t rootHubCount = 0;
  uint8_t rootHubPorts[16] = {};
  int32_t spare = 0;
  void Reset();
};

extern UsbScanState g_UsbScanState;

struct UsbIdList {
  int32_t ids[kUsbIdPairs][2] = {};  // vendor id, product id
  // "USB\Vid_%04x&Pid_%04x" (21 characters, not NUL-terminated when full).
  char cells[kUsbIdPairs][kUsbIdCellBytes] = {};
  uint8_t count = 0;
  void Clear();
  // False when the pair is listed already or the list is full.
  bool Add(int32_t vendorId, int32_t productId);
};

extern UsbIdList g_UsbIdList;

// Every table entry to its reset value and the scan counters to 0.
void ResetUsbTables();

// Case-insensitive comparison of at most n characters: 0 when equal,
// negative or positive otherwise. A NUL ends either text.
int _mbsnicmp(const char* a, const char* b, size_t n);

}  // namespace trellon
