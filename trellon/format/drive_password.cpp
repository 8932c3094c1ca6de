// CSlotDevice's drive password: one step of the set / disable cycle the
// start sequence runs on drives in the password mode.
#include <cstring>

#include "platform/base/aligned_buffer.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/format_messages.h"

namespace trellon {

using namespace controller;
namespace {

constexpr uint32_t kBufferBytes = 131072;
constexpr int kSetTries = 20;
// This counts answers, not tries: a refused command adds one, an accepted one with a good status
// reading adds two. So 100 is reached after 50 fully answered tries.
constexpr int kDisableCounts = 100;

}  // namespace

// One call moves `state` along: -1 to 0 when the password is cleared, 0 to 1 when it is set, 1 to
// 2 and 2 to 3 when it is disabled. A step that fails leaves the state as it was, except for -4
// when the status cannot be read.
void CSlotDevice::TogglePassword(int unused, int* state) {
  (void)unused;
  plat::Trace("%d: VirtualAlloc %d bytes\r\n", 2994, static_cast<int>(kBufferBytes));
  plat::AlignedBuffer capacityBuffer(kBufferBytes);
  if (!capacityBuffer.ok()) {
    std::string text =
        plat::Format("%d: %s (%d)\r\n", 3003, plat::LoadString(msg::kAllocateMemoryFailed).c_str(),
                     static_cast<int>(kBufferBytes));
    SetError(msg::kAllocateMemoryFailed, text);
    plat::MessageBox(text);
    return;
  }
  plat::Trace("%d: VirtualAlloc %d bytes\r\n", 3018, static_cast<int>(kBufferBytes));
  plat::AlignedBuffer blockBuffer(kBufferBytes);
  if (!blockBuffer.ok()) {
    std::string text =
        plat::Format("%d: %s (%d)\r\n", 3027, plat::LoadString(msg::kAllocateMemoryFailed).c_str(),
                     static_cast<int>(kBufferBytes));
    SetError(msg::kAllocateMemoryFailed, text);
    plat::MessageBox(text);
    return;
  }
  uint8_t* block = blockBuffer.data();
  const std::string& password = m_DrivePassword;
  // Exactly four bytes are written: a shorter password is padded with zeros, a longer one is cut.
  // Clearing and disabling put it at offset 0, setting at 16.
  auto putPassword = [&](int at) {
    for (int i = 0; i < 4; ++i) {
      block[at + i] = i < static_cast<int>(password.size()) ? static_cast<uint8_t>(password[i]) : 0;
    }
  };
  // When the last try ended on a refused command, the block holds what was
  // sent, not the drive's state: the outcome is decided on a fresh reading.
  auto readFinalState = [&](uint8_t wanted) {
    // A reading that already shows the wanted state is kept, which saves another command.
    if (block[0] == wanted) return;
    std::memset(block, 0, 512);
    if (GetSecurityStatus(Letter(), 0, 0, block) != 0) std::memset(block, 0, 512);
  };
  plat::Trace("Start toggle.......\r\n");

  if (*state == -1) {
    for (int tries = 0; tries < kSetTries; ++tries) {
      putPassword(0);
      if (SendPasswordBlock(Letter(), 1, true, block) != 0) {
        plat::Trace("2800: Clear password failed\r\n");
        plat::Sleep(75);
      } else {
        plat::Sleep(1000);
        std::memset(block, 0, 512);
        if (GetSecurityStatus(Letter(), 0, 0, block) != 0) {
          plat::Trace("2810: Get disk status failed\r\n");
        }
      }
      // An unsettled second byte causes another try. Once the tries are used up, the first byte
      // alone decides.
      if (block[0] == kSecurityNoPassword && block[1] != kSecurityUnsettled) break;
    }
    readFinalState(kSecurityNoPassword);
    if (block[0] == kSecurityNoPassword) *state = 0;
  }

  // This is a separate `if`, so a call that came in with -1 and cleared the password goes on to
  // set it at once.
  if (*state == 0) {
    for (int tries = 0; tries < kSetTries; ++tries) {
      std::memset(block, 0, 512);
      plat::Trace("Start set password, buf0=%d buf1=%d\r\n", block[0], block[1]);
      putPassword(16);
      if (SendPasswordBlock(Letter(), 1, true, block) != 0) {
        plat::Trace("2800: Set password failed\r\n");
        plat::Sleep(75);
      } else {
        plat::Sleep(1000);
        std::memset(block, 0, 512);
        if (GetSecurityStatus(Letter(), 0, 0, block) != 0) {
          plat::Trace("2810: Get disk status failed\r\n");
        }
      }
      if (block[0] == kSecurityPasswordSet && block[1] != kSecurityUnsettled) break;
    }
    readFinalState(kSecurityPasswordSet);
    if (block[0] == kSecurityPasswordSet) {
      *state = 1;
      // The content layouts choose their part by this value, so it is reset as soon as the
      // password is confirmed.
      ident.secondLunPass = 0;
      plat::Sleep(100);
      uint8_t* reply = capacityBuffer.data();
      int status = 1;
      // The drive gets up to 100 tries with 100 ms between them, about ten seconds of waiting, to
      // report its capacity.
      for (int tries = 0; tries < 100; ++tries) {
        status = ReadCapacity(Letter(), reply);
        if (status == 0) break;
        plat::Sleep(100);
      }
      uint32_t traced = 0;
      if (status != 0) {
        // An unreadable capacity is stored as 0, so the old count isn't taken for the new one.
        m_SectorCount = 0;
      } else {
        // The reply holds the last sector's address, high byte first. Bytes 00 0F FF FF give
        // 1048575, hence 1048576 sectors.
        uint32_t last = uint32_t{reply[0]} << 24 | uint32_t{reply[1]} << 16 |
                        uint32_t{reply[2]} << 8 | reply[3];
        traced = last;
        // A last address of 0 keeps the earlier count.
        if (last != 0) m_SectorCount = last + 1;
      }
      plat::Trace("After Toggle size  = %u\r\n", traced);
      ReadNamedPage(Letter(), nullptr, ident.idPage);
    }
  } else if (*state == 1 || *state == 2) {
    // The drive may already be without a password at this point; the state then becomes 3 with no
    // further command. The status reading gets a second chance after 500 ms.
    if (*state == 2) {
      std::memset(block, 0, 512);
      if (GetSecurityStatus(Letter(), 0, 0, block) != 0) {
        plat::Sleep(500);
        if (GetSecurityStatus(Letter(), 0, 0, block) != 0) {
          *state = -4;
          return;
        }
      }
      if (block[0] == kSecurityNoPassword) {
        *state = 3;
        return;
      }
    }
    int count = 0;
    while (count < kDisableCounts) {
      std::memset(block, 0, 512);
      putPassword(0);
      // A refused disable is repeated without a pause, unlike in the set loop.
      if (SendPasswordBlock(Letter(), 1, true, block) != 0) {
        plat::Trace("2862: Disable password failed\r\n");
        ++count;
      } else {
        ++count;
        plat::Sleep(200);
        std::memset(block, 0, 512);
        if (GetSecurityStatus(Letter(), 0, 0, block) == 0) {
          ++count;
        } else {
          plat::Trace("2869: Get disk status failed\r\n");
        }
      }
      if (block[0] == kSecurityNoPassword && block[1] != kSecurityUnsettled) break;
    }
    readFinalState(kSecurityNoPassword);
    if (block[0] == kSecurityNoPassword) *state = *state == 2 ? 3 : 2;
  }
}

}  // namespace trellon
