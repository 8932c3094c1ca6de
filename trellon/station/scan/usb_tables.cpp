/*
 * Holds the tables that a walk of the USB hubs fills, the list of USB id pairs and the comparison
 * used on hub names. The device table and the walk's counters are reset together, because
 * deviceCount is also the next free index.
 */
#include "trellon/station/scan/usb_tables.h"

#include <cstdio>
#include <cstring>

namespace trellon {

UsbDeviceEntry UsbDeviceTable[kUsbDeviceEntries];
UsbScanState g_UsbScanState;
UsbIdList g_UsbIdList;

void UsbScanState::Reset() {
  *this = UsbScanState{};
}

void UsbIdList::Clear() {
  std::memset(ids, 0, sizeof ids);
  for (auto& cell : cells) {
    std::memset(cell, ' ', sizeof cell);
    // An unused cell reads as empty text, yet keeps blanks behind the NUL.
    cell[0] = '\0';
  }
  count = 0;
}

bool UsbIdList::Add(int32_t vendorId, int32_t productId) {
  for (int i = 0; i < count && i < kUsbIdPairs; ++i) {
    if (ids[i][0] == vendorId && ids[i][1] == productId) return false;
  }
  if (count >= kUsbIdPairs) return false;
  ids[count][0] = vendorId;
  ids[count][1] = productId;
  char text[32];
  std::snprintf(text, sizeof text, "USB\\Vid_%04x&Pid_%04x",
                static_cast<unsigned>(vendorId) & 0xFFFF,
                static_cast<unsigned>(productId) & 0xFFFF);
  // 8 + 4 + 5 + 4 = 21 characters; the terminator is left out.
  std::memcpy(cells[count], text, 21);
  ++count;
  return true;
}

void ResetUsbTables() {
  g_UsbScanState.Reset();
  for (UsbDeviceEntry& e : UsbDeviceTable) e = UsbDeviceEntry{};
}

int _mbsnicmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
    // Both bytes are equal here, so one test finds the end of both texts.
    if (x == 0) return 0;
  }
  return 0;
}

}  // namespace trellon
