/*
 * Translates between structs and message bytes with explicit shifts and offsets, so neither host
 * byte order nor struct padding reaches the wire. The Put functions append to the caller's vector,
 * so a message is built by calling them in wire order. The Parse functions take a bare pointer
 * without a length: the caller must already hold the full record.
 */
#include "sim/usbip/usbip_wire.h"

#include <algorithm>
#include <cstring>

namespace sim::usbip {

void PutBe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

uint16_t GetBe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t GetBe32(const uint8_t* p) {
  // Each byte is widened before its shift; a plain uint8_t would promote to int, where 0x80 << 24
  // does not fit.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void PutOpHeader(std::vector<uint8_t>& out, const OpHeader& h) {
  PutBe16(out, h.version);
  PutBe16(out, h.code);
  PutBe32(out, h.status);
}

OpHeader ParseOpHeader(const uint8_t* p) {
  OpHeader h;
  h.version = GetBe16(p);
  h.code = GetBe16(p + 2);
  h.status = GetBe32(p + 4);
  return h;
}

namespace {

void PutField(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  // Needs a size of at least 1, or size - 1 wraps. In a 32-byte field, 40 characters are cut to 31
  // plus one NUL, while "3-2" is followed by 29.
  size_t n = std::min(text.size(), size - 1);  // always NUL-terminated
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  out.insert(out.end(), size - n, 0);
}

}  // namespace

std::string FieldText(const uint8_t* p, size_t size) {
  // The bound ends the scan in a field without a NUL, which then yields all `size` bytes.
  size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void PutDeviceRecord(std::vector<uint8_t>& out, const DeviceRecord& r, bool withInterfaces) {
  PutField(out, r.path, kPathSize);
  PutField(out, r.busid, kBusIdSize);
  PutBe32(out, r.busnum);
  PutBe32(out, r.devnum);
  PutBe32(out, r.speed);
  PutBe16(out, r.idVendor);
  PutBe16(out, r.idProduct);
  PutBe16(out, r.bcdDevice);
  out.push_back(r.bDeviceClass);
  out.push_back(r.bDeviceSubClass);
  out.push_back(r.bDeviceProtocol);
  out.push_back(r.bConfigurationValue);
  out.push_back(r.bNumConfigurations);
  out.push_back(static_cast<uint8_t>(r.interfaces.size()));
  // By now 256 + 32 + 12 + 6 + 6 = 312 bytes are out, which is kDeviceRecordSize.
  if (!withInterfaces) return;
  for (const InterfaceClass& i : r.interfaces) {
    out.push_back(i.cls);
    out.push_back(i.subClass);
    out.push_back(i.protocol);
    out.push_back(0);
  }
}

DeviceRecord ParseDeviceRecord(const uint8_t* p) {
  DeviceRecord r;
  r.path = FieldText(p, kPathSize);
  p += kPathSize;
  r.busid = FieldText(p, kBusIdSize);
  p += kBusIdSize;
  // Offsets now count from byte 288, so p[22] is byte 310. Byte 311, the interface count, is left
  // to InterfaceCountOf, and r.interfaces stays empty.
  r.busnum = GetBe32(p);
  r.devnum = GetBe32(p + 4);
  r.speed = GetBe32(p + 8);
  r.idVendor = GetBe16(p + 12);
  r.idProduct = GetBe16(p + 14);
  r.bcdDevice = GetBe16(p + 16);
  r.bDeviceClass = p[18];
  r.bDeviceSubClass = p[19];
  r.bDeviceProtocol = p[20];
  r.bConfigurationValue = p[21];
  r.bNumConfigurations = p[22];
  return r;
}

uint8_t InterfaceCountOf(const uint8_t* record) {
  return record[kDeviceRecordSize - 1];
}

void PutUrbHeader(std::vector<uint8_t>& out, const UrbHeader& h) {
  PutBe32(out, h.command);
  PutBe32(out, h.seqnum);
  PutBe32(out, h.devid);
  PutBe32(out, h.direction);
  PutBe32(out, h.ep);
  for (uint32_t w : h.word) PutBe32(out, w);
  // The setup bytes are copied unswapped; with the 40 bytes before them they make 48.
  out.insert(out.end(), h.setup.begin(), h.setup.end());
}

UrbHeader ParseUrbHeader(const uint8_t* p) {
  UrbHeader h;
  h.command = GetBe32(p);
  h.seqnum = GetBe32(p + 4);
  h.devid = GetBe32(p + 8);
  h.direction = GetBe32(p + 12);
  h.ep = GetBe32(p + 16);
  // word[0] lies at byte 20 and word[4] at 36, so the setup bytes start at 40.
  for (size_t i = 0; i < h.word.size(); ++i) h.word[i] = GetBe32(p + 20 + 4 * i);
  std::memcpy(h.setup.data(), p + 40, h.setup.size());
  return h;
}

void PutIsoPacket(std::vector<uint8_t>& out, const IsoPacket& p) {
  PutBe32(out, p.offset);
  PutBe32(out, p.length);
  PutBe32(out, p.actualLength);
  PutBe32(out, static_cast<uint32_t>(p.status));
}

IsoPacket ParseIsoPacket(const uint8_t* p) {
  IsoPacket i;
  i.offset = GetBe32(p);
  i.length = GetBe32(p + 4);
  i.actualLength = GetBe32(p + 8);
  // The cast restores the sign: 0xFFFFFF87 becomes -121.
  i.status = static_cast<int32_t>(GetBe32(p + 12));
  return i;
}

}  // namespace sim::usbip
