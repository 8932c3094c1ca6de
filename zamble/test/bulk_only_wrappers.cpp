/*
 * Converts the bulk-only wrappers field by field between structs and their little-endian byte
 * images, so that neither the host's byte order nor struct padding reaches the wire.
 */
#include "zamble/test/bulk_only_wrappers.h"

#include <algorithm>

namespace zamble {
namespace {

void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

std::array<uint8_t, kCbwSize> PackCbw(const Cbw& cbw) {
  std::array<uint8_t, kCbwSize> out{};
  putLe32(out.data(), cbw.u32CBWSignature);
  putLe32(out.data() + 4, cbw.u32CBWTag);
  putLe32(out.data() + 8, cbw.u32CBWDataTransferLength);
  out[12] = cbw.u8CBWFlags;
  out[13] = cbw.u8CBWLUN;
  out[14] = cbw.u8CBWCBLength;
  // All 16 command bytes are sent, whatever u8CBWCBLength says; 15 + 16 fills the 31 bytes
  // exactly.
  std::copy(cbw.u8CBWCB.begin(), cbw.u8CBWCB.end(), out.begin() + 15);
  return out;
}

// Neither signature nor tag is checked here.
Csw UnpackCsw(const uint8_t* bytes) {
  Csw csw;
  csw.u32CSWSignature = le32(bytes);
  csw.u32CSWTag = le32(bytes + 4);
  csw.u32CSWDataResidue = le32(bytes + 8);
  csw.u8CSWStatus = bytes[12];
  return csw;
}

}  // namespace zamble
