// The vendor command blocks of the flash controller: opcodes 0x0D, 0x0E and
// 0x06 with a sub-function byte.
#include <cstring>

#include "platform/base/clock.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

using namespace controller;

// The four Isp functions sleep this long after their command, whether it succeeded or not.
constexpr uint32_t kIspPauseMs = 80;

// The caller picks the byte order of the page number, while block numbers go out high byte first.
// Page 0x0607 becomes 06 07 with bigEndian set and 07 06 without it.
void putPage(uint8_t* cdb, uint16_t page, bool bigEndian) {
  if (bigEndian) {
    PutBe16(cdb, page);
  } else {
    PutLe16(cdb, page);
  }
}

}  // namespace

int CSlotDevice::GetSecurityStatus(char letter, uint8_t p, uint32_t q, uint8_t* buffer) {
  uint8_t cdb[16] = {0x0D, 0, 0, 0, 0x08, p};
  // q is laid out low byte first: 0x11223344 fills bytes 6 to 9 as 44 33 22 11.
  cdb[6] = static_cast<uint8_t>(q);
  cdb[7] = static_cast<uint8_t>(q >> 8);
  cdb[8] = static_cast<uint8_t>(q >> 16);
  cdb[9] = static_cast<uint8_t>(q >> 24);
  return SendScsiCommand(letter, cdb, 1, buffer, 8, 10);
}

// A send result of -1 becomes 1 and other send errors pass through. Otherwise the result is the
// positive SCSI status, so a drive answering CHECK CONDITION gives 2 here where GetFlashId gives
// -2.
int CSlotDevice::SendPasswordBlock(char letter, uint8_t subFunction, bool guard, uint8_t* block) {
  uint8_t cdb[16] = {0x0E, 0, subFunction};
  if (guard) {
    cdb[3] = G1[0];
    cdb[4] = G1[1];
  }
  // The SCSI status is left in m_Sptd, so it has to be picked up before that record is used for
  // another command.
  int r = sendOnMemberRecord(letter, 12, cdb, 0, block, 512, 30);
  if (r == -1) return 1;
  if (r != 0) return r;
  // The SCSI status itself, not negated.
  return m_Sptd.sptd.ScsiStatus;
}

int CSlotDevice::RawSectorIo(char letter, uint32_t lba, uint16_t count, uint8_t* buffer,
                             bool read) {
  uint8_t cdb[16] = {0x06, static_cast<uint8_t>(read ? 0x0A : 0x0B)};
  PutBe32(cdb + 2, lba);
  PutBe16(cdb + 7, count);
  const uint8_t* guard = read ? G3 : G4;
  cdb[9] = guard[0];
  cdb[10] = guard[1];
  // Only a nonzero SCSI status is retried; an error of the send itself returns at once. retries
  // runs from 0 to 10, which makes up to 11 sends with 10 pauses of 100 ms, about one second of
  // waiting before the negated status is returned.
  for (int retries = 0;; ++retries) {
    int r = sendOnMemberRecord(letter, 12, cdb, read ? 1 : 0, buffer, count * 512u, 30);
    if (r != 0) return r;
    if (m_Sptd.sptd.ScsiStatus == 0) return 0;
    if (retries >= 10) break;
    plat::Sleep(100);
  }
  return -static_cast<int>(m_Sptd.sptd.ScsiStatus);
}

int CSlotDevice::WriteInfoBlock(char letter) {
  // Without an info block nothing is sent and the result is 1.
  if (!m_InfoBlock) return 1;
  uint8_t cdb[16] = {0x06, 0x06, 0x01};
  return SendScsiCommand(letter, cdb, 0, m_InfoBlock, 512, 120);
}

int CSlotDevice::WriteInfoPageWithBounds(char letter, uint16_t a, uint16_t b, uint8_t* buffer) {
  uint8_t cdb[16] = {0x06, 0x06, 0x01};
  // A bound of 0 means "no bound": its guard bytes and value stay zero. With both at 0 the command
  // block equals the one WriteInfoBlock sends.
  if (a) {
    cdb[3] = G2[0];
    cdb[4] = G2[1];
    PutBe16(cdb + 5, a);
  }
  if (b) {
    cdb[7] = G2[0];
    cdb[8] = G2[1];
    PutBe16(cdb + 9, b);
  }
  return SendScsiCommand(letter, cdb, 0, buffer, 512, 120);
}

int CSlotDevice::WriteInfoPageWithBlockBound(char letter, uint8_t v, uint16_t a, uint8_t* buffer) {
  uint8_t cdb[16] = {0x06, 0x06, 0x01};
  if (a) {
    cdb[3] = G2[0];
    cdb[4] = G2[1];
    PutBe16(cdb + 5, a);
  }
  // The second bound is a single byte here, where WriteInfoPageWithBounds sends 16 bits in the
  // same place.
  if (v) {
    cdb[7] = G2[0];
    cdb[8] = G2[1];
    cdb[9] = v;
  }
  return SendScsiCommand(letter, cdb, 0, buffer, 512, 60);
}

int CSlotDevice::ReadNamedPage(char letter, const char* name, uint8_t* buffer) {
  // Cleared before the name is checked, so the field changes even when the name is then refused.
  m_AltEncoding = 0;
  uint8_t cdb[16] = {0x06, 0x05};
  if (name) {
    // The name and its NUL must fit behind the two command bytes.
    size_t n = std::strlen(name);
    // Two command bytes, 13 characters and the NUL fill the 16 bytes exactly. A longer name
    // returns -1 before anything is sent.
    if (n > 13) return -1;
    std::memcpy(cdb + 2, name, n + 1);
  }
  return SendScsiCommand(letter, cdb, 1, buffer, 528, 10);
}

int CSlotDevice::ReadControllerStatus(char letter, uint8_t p, uint8_t* buffer) {
  uint8_t cdb[16] = {0x06, 0xA0, 0, 0, 0x08, p};
  return SendScsiCommand(letter, cdb, 1, buffer, 8, 10);
}

int CSlotDevice::GetFlashId(char letter, uint8_t* buffer) {
  // This array has 12 bytes, matching the command length passed with it.
  const uint8_t cdb[12] = {0x06, 0x56};
  int r = sendOnMemberRecord(letter, 12, cdb, 1, buffer, 512, 10);
  if (r == -1) return 1;
  if (r != 0) return r;
  return -static_cast<int>(m_Sptd.sptd.ScsiStatus);
}

int CSlotDevice::ReadPhysicalPage(char letter, uint8_t zone, uint16_t block, uint16_t page,
                                  uint8_t mode, bool bigEndianPage, uint8_t* buffer) {
  uint8_t cdb[16] = {0x06, 0x03, 0, 0, zone};
  PutBe16(cdb + 5, block);
  putPage(cdb + 7, page, bigEndianPage);
  cdb[9] = mode;
  return SendScsiCommand(letter, cdb, 1, buffer, 528, 10);
}

// count goes into byte 3 and also sets the transfer size of 528 bytes a page, so 4 pages need a
// buffer of 2112 bytes. The 8-bit page is widened to the 16-bit field.
int CSlotDevice::WritePhysicalPages(char letter, uint8_t zone, uint16_t block, uint8_t page,
                                    uint8_t mode, bool bigEndianPage, uint8_t count,
                                    uint8_t* buffer) {
  uint8_t cdb[16] = {0x06, 0x02, 0, count, zone};
  PutBe16(cdb + 5, block);
  putPage(cdb + 7, page, bigEndianPage);
  cdb[9] = mode;
  return SendScsiCommand(letter, cdb, 0, buffer, count * 528u, 10);
}

int CSlotDevice::EraseBlock(char letter, uint8_t zone, uint16_t block, uint8_t p) {
  uint8_t cdb[16] = {0x06, 0x01, 0, 0, zone};
  PutBe16(cdb + 5, block);
  cdb[7] = p;
  return SendScsiCommand(letter, cdb, 0, nullptr, 0, 10);
}

int CSlotDevice::EraseZone(char letter, uint8_t zone, uint8_t flags) {
  uint8_t cdb[16] = {0x06, 0xB7, 0, zone};
  cdb[9] = flags;
  return SendScsiCommand(letter, cdb, 1, nullptr, 0, 10);
}

// The optional fields share bytes. The signature fills bytes 3 to 8, then a or b takes 6 to 8, so
// three signature bytes remain; b replaces a when both are nonzero, and d replaces the byte f
// wrote at 9. c and e have bytes of their own. Zero leaves out a, b or c.
int CSlotDevice::SendPreformatCommand(char letter, uint8_t type, bool signature, int, uint16_t a,
                                      uint16_t b, uint16_t c, bool d, bool e, bool f) {
  // Written in this order: a later field overwrites an earlier one.
  uint8_t cdb[16] = {0x06, 0x35, type};
  if (signature) std::memcpy(cdb + 3, SIG6, 6);
  if (f) cdb[9] = G7;
  if (a) {
    cdb[6] = G5;
    PutBe16(cdb + 7, a);
  }
  if (b) {
    cdb[6] = G5;
    PutBe16(cdb + 7, b);
  }
  if (c) {
    cdb[11] = G5;
    PutBe16(cdb + 12, c);
  }
  if (d) {
    cdb[9] = G6[0];
    cdb[10] = G6[1];
  }
  if (e) cdb[14] = G8;
  return SendScsiCommand(letter, cdb, 0, nullptr, 0, 1200);
}

int CSlotDevice::SendVendor30(char letter) {
  uint8_t cdb[16] = {0x06, 0x30};
  return SendScsiCommand(letter, cdb, 0, nullptr, 0, 20);
}

int CSlotDevice::IspJump(char letter) {
  uint8_t cdb[16] = {0x06, 0xBF, 0, 0, 0x08};
  int r = SendScsiCommand(letter, cdb, 1, nullptr, 0, 5);
  plat::Sleep(kIspPauseMs);
  return r;
}

int CSlotDevice::IspGetStatus(char letter, uint8_t* status) {
  uint8_t cdb[16] = {0x06, 0xB0, 0, 0, 0x08};
  // Zeroed first, so *status becomes 0 if the command fails without filling the reply.
  uint8_t reply[8] = {};
  int r = SendScsiCommand(letter, cdb, 1, reply, 8, 5);
  *status = reply[0];
  plat::Sleep(kIspPauseMs);
  return r;
}

// offset and count are sent high byte first, and buffer must hold count * 512 bytes. Mode 0x12
// reads data in; mode 2 sends it out even with verify set.
int CSlotDevice::IspTransfer(char letter, uint16_t offset, uint16_t count, uint8_t mode,
                             bool verify, uint8_t* buffer) {
  uint8_t cdb[16] = {0x06, static_cast<uint8_t>(verify ? 0xB2 : 0xB1), mode};
  PutBe16(cdb + 3, offset);
  PutBe16(cdb + 7, count);
  // The direction follows the mode's read-back bit, not the verify flag.
  uint8_t dataIn = (mode & 0x10) ? 1 : 0;
  int r = SendScsiCommand(letter, cdb, dataIn, buffer, count * 512u, 10);
  plat::Sleep(kIspPauseMs);
  return r;
}

int CSlotDevice::IspSwitch(char letter, uint8_t mode) {
  uint8_t cdb[16] = {0x06, 0xB3, mode};
  int r = SendScsiCommand(letter, cdb, 1, nullptr, 0, 10);
  plat::Sleep(kIspPauseMs);
  return r;
}

int CSlotDevice::ReadFlashIdPage(char letter, uint8_t* buffer) {
  uint8_t cdb[16] = {0x06, 0xB5};
  return SendScsiCommand(letter, cdb, 1, buffer, 528, 10);
}

}  // namespace trellon
