// One endpoint of the device double-clicked in the bus tree, as the device
// test dialog gets it.
#pragma once

#include <cstdint>

#include "zamble/usb/bus_records.h"

namespace zamble {

struct PipeRecord {
  uint32_t endpointNumber = 0;  // bEndpointAddress & 0x0F
  uint32_t direction = 0;       // 1 IN, 0 OUT
  uint32_t transferType = 0;    // 0 control, 1 isochronous, 2 bulk, 3 interrupt
  uint32_t maxPacketSize = 0;   // wMaxPacketSize as sent, bits 11 and 12 included
  uint32_t interval = 0;        // bInterval
};

// The record of pipe entry `i` of a connection record (i < kRecordPipes).
inline PipeRecord MakePipeRecord(const PortConnectionRecord& c, int i) {
  const uint8_t* e = c.Pipe(i);
  PipeRecord p;
  p.endpointNumber = e[2] & 0x0Fu;
  p.direction = e[2] >> 7;
  p.transferType = e[3] & 3u;
  p.maxPacketSize = Get16(e + 4);
  p.interval = e[6];
  return p;
}

}  // namespace zamble
