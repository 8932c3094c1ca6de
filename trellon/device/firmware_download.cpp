// Firmware download by in-system programming: the burner is written into
// the controller and started, then the firmware is written through it twice
// and both copies are read back.
#include <cstring>

#include "platform/base/aligned_buffer.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/device/handle.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/isp_image_header.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

using namespace controller;

// Sizes in bytes: the image buffer holds the larger of the two files, and the read-back buffer
// holds two whole images.
constexpr uint32_t kBurnerLimit = 65536;
constexpr uint32_t kImageBytes = 131072;
constexpr uint32_t kReadBackBytes = 262144;
constexpr uint32_t kChunkSectors = 128;

// Traces a line whose "%c" is the drive letter and "%i" the copy number.
void traceStep(const char* pattern, char letter, int copy) {
  // Expands the two markers by hand, so a pattern may hold either, both or neither. Any other
  // character is copied as it is.
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 'c') {
      out += letter;
      ++p;
    } else if (p[0] == '%' && p[1] == 'i') {
      out += std::to_string(copy);
      ++p;
    } else {
      out += *p;
    }
  }
  plat::TraceString(out);
}

// Rounds up to whole 512-byte sectors: 1 gives 512 and 513 gives 1024.
uint32_t roundedSize(uint32_t size) {
  return (size + 511) / 512 * 512;
}

// The chunks of a body of `bytes`: 128 sectors while more than 64 KB remain,
// then the rest.
template <typename Fn>
bool forEachChunk(uint32_t bytes, Fn fn) {
  // The offset counts sectors, not bytes. `bytes` must be a multiple of 512, since a remainder
  // below one sector would give a count of 0 and the loop would not end. A body of 130560 bytes
  // runs as 128 sectors at 0 and 127 at 128. An empty body succeeds without a call, and the first
  // false from `fn` stops the run.
  uint32_t offset = 0;
  while (bytes > 0) {
    uint32_t sectors = bytes > 65536 ? kChunkSectors : bytes / 512;
    if (!fn(offset, sectors)) return false;
    offset += sectors;
    bytes -= sectors * 512;
  }
  return true;
}

}  // namespace

int CSlotDevice::RunIsp() {
  // Must come first, because SendBinaryCode takes the file names from m_Params.
  LoadParameters();
  plat::Trace("ISP\r\n");
  ProgramIsp();
  // A failure is not visible in the result; ProgramIsp records it through SetError.
  return 0;
}

// The order matters: the firmware is written through the burner, so it is not tried when the
// burner fails. Any failure code of either pass becomes the same error and -1.
int CSlotDevice::ProgramIsp() {
  plat::Trace("ISP\r\n");
  if (SendBinaryCode(Letter(), true) != 0) {
    plat::Trace("Program burner failed\r\n");
  } else if (SendBinaryCode(Letter(), false) != 0) {
    plat::Trace("Program firmware failed\r\n");
  } else {
    return 0;
  }
  SetError(msg::kIspFailed, plat::LoadString(msg::kIspFailed) + "\r\n");
  return -1;
}

// Checks the controller, loads the file into memory, puts three bytes of the drive's page into its
// header and hands it to the matching programming method. Every check on the file comes before the
// first ISP command, so a bad file leaves the controller as it was.
int CSlotDevice::SendBinaryCode(char letter, bool burner) {
  plat::Trace("Send binary code\r\n");
  if (PageModelWord() != W15) {
    plat::Trace("Not QX7140!\r\n");
    return -1;
  }
  const char* path = burner ? m_Params.burnerFile : m_Params.firmwareName;
  plat::HANDLE file = plat::CreateFile(path, plat::kGenericRead, plat::kFileShareRead,
                                       plat::kOpenExisting, plat::kFileAttributeNormal);
  if (file == plat::kInvalidHandleValue) {
    plat::TraceString(burner ? "Open burner file failed.\r\n" : "Open firmware file failed.\r\n");
    return -1;
  }
  // Closes the file on every return from here on.
  struct Closer {
    plat::HANDLE h;
    ~Closer() { plat::CloseHandle(h); }
  } closer{file};
  uint64_t size = 0;
  if (!plat::GetFileSizeEx(file, &size)) {
    plat::Trace(" Get file size failed.\r\n");
    return -1;
  }
  // Done on the 64-bit size, before it is narrowed to 32 bits and used to fill the fixed buffer. A
  // burner of exactly 65536 bytes is accepted.
  if ((burner && size > kBurnerLimit) || size > kImageBytes) {
    plat::Trace("burner > 64K or firmware > 128K.\r\n");
    return -1;
  }
  plat::Trace("%d: VirtualAlloc %d bytes\r\n", 1301, static_cast<int>(kImageBytes));
  // The full 131072 bytes are taken even for a small file. The transfers send whole sectors, and a
  // size within the limit rounds up to at most this length, so the last sector stays inside the
  // buffer.
  plat::AlignedBuffer image(kImageBytes);
  if (!image.ok()) {
    std::string text =
        plat::Format("%d: %s (%d)\r\n", 1301, plat::LoadString(msg::kAllocateMemoryFailed).c_str(),
                     static_cast<int>(kImageBytes));
    SetError(msg::kAllocateMemoryFailed, text);
    plat::MessageBox(text);
    return -2;
  }
  uint32_t got = 0;
  // An empty file and a short read both count as failures.
  if (!plat::ReadFile(file, image.data(), static_cast<uint32_t>(size), &got) || got < 1 ||
      got != size) {
    plat::Trace(" Read file failed.\r\n");
    return -1;
  }
  // Nothing is sent of a file that is not the whole image its header describes.
  if (image.data()[0] != 'B' || image.data()[1] != 't' || !IsIspImageComplete(image.data(), size)) {
    plat::Trace("Incorrect file.\r\n");
    return -1;
  }
  // The page is read in the burner pass only. The firmware pass uses what ident.idPage then holds,
  // which is another reason for the burner to go first.
  if (burner) {
    int r = ReadNamedPage(letter, nullptr, ident.idPage);
    if (r != 0) {
      SetError(msg::kReadInfoPageError, LetterMessage(msg::kReadInfoPageError, "\r\n"));
      return r;
    }
  }
  // Bytes 148-150 of the page go to 507-509 of the image, inside the 512-byte header sector. This
  // follows the completeness check, so that check sees the file's own bytes.
  std::memcpy(image.data() + 507, ident.idPage + 148, 3);
  uint32_t bytes = static_cast<uint32_t>(size);
  return burner ? ProgramBurner(letter, bytes, image.data())
                : ProgramFirmware(letter, bytes, image.data());
}

// Writes and verifies copy 0, then copy 1, and afterwards reads both back and compares them with
// the image in memory. Success needs all of it, and an error already recorded for the slot stops
// it before any command.
int CSlotDevice::ProgramFirmware(char letter, uint32_t size, uint8_t* image) {
  if (HasError()) return -1;
  const uint32_t s = roundedSize(size);
  // The body is what follows the header sector. A file of one sector or less has none; its body
  // loops then do nothing and the final comparison covers zero bytes.
  const uint32_t body = s > 512 ? s - 512 : 0;
  uint8_t* bodyData = image + 512;
  plat::Trace("program\r\n");
  uint8_t status = 0;
  if (IspJump(letter) != 0) {
    plat::Trace("%c: Error!!! JMP ISP STATUS ERROR!\r\n", letter);
    return -1;
  }
  plat::Sleep(200);
  if (IspGetStatus(letter, &status) != 0) {
    plat::Trace("%c: Error!!! GET ISP STATUS ERROR!\r\n", letter);
    return -1;
  }
  // A jump that was accepted is not enough: no data is transferred until the controller reports
  // ISP mode.
  if (status != kIspInIspMode) {
    plat::Trace("%c: Error!!! JMP ISP reponse status!=0x9c!\r\n", letter);
    return -1;
  }
  for (int c = 0; c < 2; ++c) {
    // Copy 0 uses mode 1 for its header and 0 for its body, copy 1 uses 3 and 2.
    const uint8_t headerMode = static_cast<uint8_t>(2 * c + 1);
    const uint8_t bodyMode = static_cast<uint8_t>(2 * c);
    // One step: a transfer, then the status it must leave.
    auto step = [&](uint16_t offset, uint16_t count, uint8_t mode, bool verify, uint8_t* data,
                    uint8_t expected, const char* transferFail, const char* statusFail,
                    const char* statusWrong) {
      if (IspTransfer(letter, offset, count, mode, verify, data) != 0) {
        traceStep(transferFail, letter, c);
        return false;
      }
      if (IspGetStatus(letter, &status) != 0) {
        traceStep(statusFail, letter, c);
        return false;
      }
      if (status != expected) {
        traceStep(statusWrong, letter, c);
        return false;
      }
      return true;
    };
    bool done = false;
    // Each attempt runs header, body, header again and body again, the second pair with the verify
    // flag. The chain stops at the first failed step, and the next attempt starts over from the
    // header, not from the failed chunk. After three failures the method gives up.
    for (int attempt = 0; attempt < 3 && !done; ++attempt) {
      done =
          step(0, 1, headerMode, false, image, kIspHeaderAccepted,
               "  %c: #%i ISP transfer header failed.\r\n", "  %c: #%i ISP get status failed.\r\n",
               "  %c: #%i ISP config failed.\r\n") &&
          forEachChunk(body,
                       [&](uint32_t offset, uint32_t sectors) {
                         // The controller gets the offset in sectors, the pointer moves in bytes.
                         // With at most 255 body sectors, both casts to 16 bits keep the value.
                         return step(static_cast<uint16_t>(offset), static_cast<uint16_t>(sectors),
                                     bodyMode, false, bodyData + offset * 512, kIspBodyProgrammed,
                                     "  %c: #%i ISP transfer data failed.\r\n",
                                     "  %c: #%i get ISP status failed.\r\n",
                                     "  %c: #%i ISP program not OK.\r\n");
                       }) &&
          step(0, 1, headerMode, true, image, kIspHeaderAccepted,
               "  %c: #%i Verify transfer header failed.\r\n",
               "  %c: #%i Verify get status failed.\r\n", "  %c: #%i Verify config failed.\r\n") &&
          forEachChunk(body, [&](uint32_t offset, uint32_t sectors) {
            return step(static_cast<uint16_t>(offset), static_cast<uint16_t>(sectors), bodyMode,
                        true, bodyData + offset * 512, kIspBodyVerified,
                        "  %c: #%i Verify transfer data failed.\r\n",
                        "  %c: #%i Verify get status failed.\r\n", "  %c: $%i Verify failed.\r\n");
          });
    }
    // Copy 1 is not touched unless copy 0 was written and verified in full.
    if (!done) return -1;
    if (c == 0) plat::Trace("  %c: #%i second ISP\r\n", letter, 1);
  }

  plat::Trace("%d: VirtualAlloc %d bytes\r\n", 1302, static_cast<int>(kReadBackBytes));
  plat::AlignedBuffer readBack(kReadBackBytes);
  if (!readBack.ok()) {
    plat::Trace("%d: %s (%d)\r\n", 1302, plat::LoadString(msg::kAllocateMemoryFailed).c_str(),
                static_cast<int>(kReadBackBytes));
    return -1;
  }
  bool readOk = true;
  for (int c = 0; c < 2 && readOk; ++c) {
    // Copy 0 fills the first 131072 bytes and copy 1 the second, using modes 0x10 and 0x12. Here
    // the transfer fills the buffer it is given.
    uint8_t* copy = readBack.data() + c * kImageBytes;
    readOk = forEachChunk(body, [&](uint32_t offset, uint32_t sectors) {
      if (IspTransfer(letter, static_cast<uint16_t>(offset), static_cast<uint16_t>(sectors),
                      static_cast<uint8_t>(0x10 + 2 * c), true, copy + offset * 512) != 0) {
        plat::Trace("  Read ISP data failed.\r\n");
        return false;
      }
      return true;
    });
  }
  // The header sectors are not part of the comparison. After a failed read the buffers are not
  // compared at all.
  bool equal = readOk && std::memcmp(readBack.data(), bodyData, body) == 0 &&
               std::memcmp(readBack.data() + kImageBytes, bodyData, body) == 0;
  if (equal) {
    plat::Trace("Jump to PROG RAM\r\n");
    return 0;
  }
  plat::Trace("  Verify ISP failed\r\n");
  return -1;
}

// Runs the same write and verify sequence as ProgramFirmware, but for one copy and with the body
// in a single transfer. The 64 KB limit makes that possible: 65536 bytes leave 127 body sectors,
// fewer than one full firmware chunk.
int CSlotDevice::ProgramBurner(char letter, uint32_t size, uint8_t* image) {
  const uint32_t s = roundedSize(size);
  const uint16_t bodySectors = static_cast<uint16_t>(s > 512 ? (s - 512) / 512 : 0);
  uint8_t* body = image + 512;
  plat::Trace("program burner\r\n");
  uint8_t status = 0;
  int r = IspJump(letter);
  if (r != 0) {
    plat::Trace("  %c: PB jump failed: %d.\r\n", letter, r);
    return -1;
  }
  plat::Sleep(200);
  if (IspGetStatus(letter, &status) != 0) {
    plat::Trace("  %c: PB get status failed.\r\n", letter);
    return -1;
  }
  if (status != kIspInIspMode) {
    plat::Trace("PB jump not OK\r\n");
    return -1;
  }
  auto step = [&](uint8_t mode, bool verify, uint8_t* data, uint16_t count, uint8_t expected,
                  const char* transferFail, const char* statusFail, const char* statusWrong) {
    if (IspTransfer(letter, 0, count, mode, verify, data) != 0) {
      traceStep(transferFail, letter, 0);
      return false;
    }
    if (IspGetStatus(letter, &status) != 0) {
      traceStep(statusFail, letter, 0);
      return false;
    }
    if (status != expected) {
      // The last verify step passes no text for a wrong status, so that failure ends the attempt
      // without a trace line of its own.
      if (statusWrong) traceStep(statusWrong, letter, 0);
      return false;
    }
    return true;
  };
  bool done = false;
  for (int attempt = 0; attempt < 3 && !done; ++attempt) {
    done =
        step(3, false, image, 1, kIspHeaderAccepted, "  %c: PB transfer header failed.\r\n",
             "  %c: PB get status failed.\r\n", "PB config not OK\r\n") &&
        step(2, false, body, bodySectors, kIspBodyProgrammed, "  %c: PB transfer data failed.\r\n",
             "  %c: PB get ISP status failed.\r\n", "ISP PB program status not OK\r\n") &&
        step(3, true, image, 1, kIspHeaderAccepted, "  %c: transfer header failed.\r\n",
             "  %c: get ISP status failed.\r\n", "  %c: config not OK.\r\n") &&
        step(2, true, body, bodySectors, kIspBodyVerified, "  %c: transfer data failed.\r\n",
             "  %c: get ISP status failed.\r\n", nullptr);
  }
  if (!done) return -1;
  plat::Trace("%c: burner completed!\r\n", letter);
  // The burner is started only after it has been verified. A failed switch gives -2 instead of -1,
  // though ProgramIsp treats both alike.
  if (IspSwitch(letter, 0) != 0) return -2;
  // Waits two seconds in all before returning, so the firmware pass sends its first command to the
  // started burner after this pause.
  for (int i = 0; i < 20; ++i) plat::Sleep(100);
  plat::Trace("%c: Switch to burner completed!\r\n", letter);
  return 0;
}

int CSlotDevice::JumpToIsp(plat::CriticalSection*) {
  plat::Trace("ISP\r\n");
  Inquiry(Letter());
  // The inquiry's 16-byte product field has no terminator, so the 17th byte supplies one. The name
  // is only traced and decides nothing.
  char product[17] = {};
  std::memcpy(product, m_InquiryData + 16, 16);
  plat::Trace("%s\r\n", product);
  if (IspJump(Letter()) != 0) {
    SetError(msg::kIspFailed, plat::LoadString(msg::kIspFailed) + "\r\n");
    return -16;
  }
  return 0;
}

int CSlotDevice::SwitchToBootRom() {
  if (HasError()) return -1;
  // The flag from the shared slot table selects switch mode 3; otherwise mode 0 is sent, the one
  // that also starts the burner.
  uint8_t mode = g_SlotStatusTable().bootRomFlag ? 3 : 0;
  if (IspSwitch(Letter(), mode) != 0) {
    SetError(msg::kIspFailed, plat::LoadString(msg::kIspFailed) + "\r\n");
    return -1;
  }
  return 0;
}

}  // namespace trellon
