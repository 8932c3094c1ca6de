// CSlotDevice's quality-check (QC) sequence and the checks beside it: flash
// timing, USB 2.0 port, flash type and count, write protect.
#include <cstring>
#include <initializer_list>

#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/file_types.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/format_messages.h"

namespace trellon {

using namespace controller;
namespace {

bool In(std::initializer_list<int> set, int value) {
  for (int s : set) {
    if (s == value) return true;
  }
  return false;
}

// A null or empty path and a directory all count as no file, which makes RunQcChecks compare
// folders instead of an image.
bool FileExists(const char* path) {
  if (path == nullptr || path[0] == 0) return false;
  uint32_t a = plat::GetFileAttributes(path);
  return a != plat::kInvalidFileAttributes && (a & plat::kFileAttributeDirectory) == 0;
}

// Compares only as many leading bytes as the list holds, so a three-byte list leaves the fourth ID
// byte open. The list must not be longer than readId.
bool IdIs(const FlashIdRecord& r, std::initializer_list<uint8_t> bytes) {
  int i = 0;
  for (uint8_t b : bytes) {
    if (r.readId[i++] != b) return false;
  }
  return true;
}

}  // namespace

// Chooses the required bytes by maker, part and model, then compares them with the information
// page. Parts and models without a rule pass, and a pass leaves m_Error as it was, so callers must
// look at HasError().
void CSlotDevice::CheckFlashTiming() {
  const FlashIdRecord& r = ident.flashId;
  bool ec =
      r.maker == 0xEC && (IdIs(r, {0xD3, 0x55, 0x25, 0x58}) || IdIs(r, {0xD3, 0x51, 0x95, 0x58}) ||
                          IdIs(r, {0xD5, 0x55, 0x25, 0x68}) || IdIs(r, {0xD5, 0x51, 0xA6, 0x68}));
  bool ad = r.maker == 0xAD && IdIs(r, {0xD3, 0x85, 0x25});
  if (!ec && !ad) return;
  const uint8_t* info = ident.infoPage;
  const uint8_t count = r.flashCount;
  // The tight clock applies while "xCE Flash Clock" is on (not 0), as the
  // information block builder chose it; the builder's timing of W09 drives
  // has no such case.
  bool tight = m_Params.xceFlashClock != 0 && !IsModel(W09) &&
               (count == 8 || (count == 4 && !In({3, 4, 5, 7, 8, 10, 13}, CellType())));
  // The required bytes 261, 262, 268, 269; -1 = not tested.
  int want[4] = {-1, -1, -1, -1};
  auto set = [&](int a, int b, int c, int d) {
    want[0] = a;
    want[1] = b;
    want[2] = c;
    want[3] = d;
  };
  bool later = IsModel(W13) || IsModel(W14) || IsModel(W15) || IsModel(W16) || IsModel(W17);
  // The two D3 parts have their own values for bytes 261 and 262. For the D5 parts these stay at
  // -1, so 7 and 7 would pass as long as bytes 268 and 269 are A0 and A1.
  if (ec && IsModel(W09)) {
    if (tight) {
      set(0x60, 2, 0xA0, 0xA2);
    } else if (IdIs(r, {0xD3, 0x51, 0x95, 0x58})) {
      set(0x60, 0, 0xA0, 0xA1);
    } else if (IdIs(r, {0xD3, 0x55, 0x25, 0x58})) {
      set(0, 1, 0xA0, 0xA1);
    } else {
      set(-1, -1, 0xA0, 0xA1);
    }
  } else if (ec && later) {
    // The order is the priority: the tight clock goes before the marker in bytes 244 and 245, and
    // the marker before the part ID. A W15 with part D3 55 25 58, eight chips, clock setting 0 and
    // no marker falls through to 1, 2, A1, A1.
    if (tight) {
      set(1, 3, 0xA1, 0xA3);
    } else if (!IsModel(W13) && info[244] == 0x4C && info[245] == 0x80) {
      set(1, 1, 0xA1, 0xA1);
    } else if (IdIs(r, {0xD3, 0x51, 0x95, 0x58})) {
      set(0, 2, 0xA0, 0xA2);
    } else {
      set(1, 2, 0xA1, 0xA1);
    }
  } else if (ad && (IsModel(W09) || later)) {
    // Under the tight clock W15 and W17 differ from the other models in the second and fourth
    // byte. A W13 with eight chips needs 2, 5, A2, A5, a W17 needs 2, 4, A2, A4.
    if (tight && (IsModel(W15) || IsModel(W17))) {
      set(2, 4, 0xA2, 0xA4);  // the builder's tight clock of these models
    } else if (tight) {
      set(2, 5, 0xA2, 0xA5);
    } else {
      set(1, 4, 0xA1, 0xA4);
    }
  } else {
    return;
  }
  // Must list the bytes in the same order as want, since the loop pairs them by index.
  const int have[4] = {info[261], info[262], info[268], info[269]};
  for (int i = 0; i < 4; ++i) {
    if (want[i] >= 0 && want[i] != have[i]) {
      SetError(msg::kIncorrectFlashTiming, plat::LoadString(msg::kIncorrectFlashTiming) + "\r\n");
      return;
    }
  }
}

// Returns 1 when the port is accepted and 0 after recording the error. All three conditions must
// hold to fail, so a page version below 0x0105 is accepted whatever the other two say.
uint8_t CSlotDevice::CheckUsb20Port() {
  if (ident.pageVersion >= 0x0105 && ident.usbLevel == 0x20 && ident.idPage[245] == 0x11) {
    SetError(msg::kNotUsb20Port, plat::LoadString(msg::kNotUsb20Port) + "\r\n");
    return 0;
  }
  return 1;
}

// An expected size or count of 0 switches that comparison off. The first mismatch ends the check,
// so a wrong size hides a wrong count.
void CSlotDevice::CheckFlashTypeAndCount() {
  auto fail = [&](int message) { SetError(message, plat::LoadString(message) + "!\r\n"); };
  // For device type 19 only the size is compared; the count and the AG-AND rules below do not
  // apply.
  if (ident.deviceType == 19) {
    if (GetIdCapacity(m_SlotIndex, 1) != 0) return;
    if (m_Params.expectedFlashSize != 0 &&
        m_Params.expectedFlashSize != GetFlashSizeMB(ident.idPage[172])) {
      fail(msg::kIncorrectFlash);
    }
    return;
  }
  if (GetDeviceInfo(m_SlotIndex, 1) != 0) return;
  if (m_Params.expectedFlashSize != 0 &&
      m_Params.expectedFlashSize != GetFlashSizeMB(ident.idPage[172])) {
    fail(msg::kIncorrectFlash);
    return;
  }
  if (m_Params.expectedFlashCount != 0 && m_Params.expectedFlashCount != ident.flashId.flashCount) {
    fail(msg::kIncorrectFlashCount);
    return;
  }
  // Tested from coarse to fine, model, then maker and device code, then geometry, so the message
  // names the first level that does not match.
  if (m_Params.agAndCheck) {
    const FlashIdRecord& r = ident.flashId;
    if (!IsModel(W13) && !IsModel(W14)) {
      fail(msg::kNotQx7150);
    } else if (r.maker != 0x07 || r.deviceCode != 1) {
      fail(msg::kNoAgAnd);
    } else if (r.zones != 16 || r.pagesPerBlock != 32) {
      fail(msg::kNotAgAndSpecB);
    }
  }
}

// Does nothing once an error is recorded, so an earlier failure is not replaced by this one.
void CSlotDevice::CheckWriteProtect() {
  if (HasError() || (!IsModel(W15) && !IsModel(W17))) return;
  // A switch that cannot be read is a failed test.
  if (ModeSense10(Letter(), m_DataBuffer) != 0) {
    m_MessageText = LetterMessage(msg::kModeSenseError, "!! \r\n");
    SetError(msg::kModeSenseError, m_MessageText);
    return;
  }
  // Byte 3 of the MODE SENSE(10) header is the device-specific parameter, and its top bit reports
  // write protection.
  if (m_DataBuffer[3] & 0x80) {
    m_MessageText = LetterMessage(msg::kTestLockError, "\r\n");
    SetError(msg::kTestLockError, m_MessageText);
  }
}

void CSlotDevice::RunQcChecks(plat::CriticalSection* lock) {
  (void)lock;
  plat::Trace("start F2\r\n");
  const uint8_t DM = ident.deviceMode, L = ident.secondLunPass;
  auto fail = [&](int message, const char* suffix, char letter) {
    m_MessageText = plat::Format("%c: %s%s", letter, plat::LoadString(message).c_str(), suffix);
    SetError(message, m_MessageText);
  };
  // A LUN that is not flash goes straight to the probe when the option flag is set, without
  // comparing content, capacity or information page.
  bool skipToProbe = !ident.flashLun && m_OptionFlag != 0;
  if (!skipToProbe) {
    // Stays true only for the general compare, which then gets a capacity test before the timing
    // check as well as the one after CheckInformation. The two special image compares get just the
    // later one.
    bool capacityFirst = true;
    if (DM == 4 && L == 1) {
      if (CompareImage(m_SlotIndex, m_Params.fddImage, true, false) != 0) {
        fail(msg::kCompareFddImageError, "!!!\r\n", Letter());
        return;
      }
      capacityFirst = false;
    } else if ((DM == 14 || DM == 21) && L == 0) {
      if (CompareImage(m_SlotIndex, m_Params.cdromImage, false, false) != 0) {
        fail(msg::kCompareImageError, "!!!\r\n", Letter());
        return;
      }
      capacityFirst = false;
    } else {
      // Modes 14 and 21 in the first pass were handled above. Of the rest, mode 10 takes the
      // privacy image in the first pass and the source image in the second, while mode 15 takes
      // the source image in both.
      bool privacy = (L == 0 && !In({3, 15, 16}, DM)) || (L == 1 && (DM == 14 || DM == 21));
      const char* image = privacy ? m_Params.privacyImage : m_Params.sourceImage;
      if (FileExists(image)) {
        plat::Trace("compare image\r\n");
        if (CompareImage(m_SlotIndex, image, false, false) != 0) {
          fail(msg::kCompareImageError, "!!!\r\n", Letter());
          return;
        }
      } else {
        plat::Trace("Begin compare folder\r\n");
        if (CompareFolders() != 0) {
          // The letter is stored as an index from A: 2 + 65 gives 'C'. Without a second letter the
          // message names the drive's own.
          char second = ident.secondLunLetter == kNoLetter
                            ? Letter()
                            : static_cast<char>(ident.secondLunLetter + 65);
          fail(msg::kCompareFolderError, "!!!\r\n", second);
          return;
        }
        plat::Trace("Finish compare folder\r\n");
      }
    }
    if (capacityFirst) {
      plat::Trace("check capacity\r\n");
      if (RunCapacityTests(m_SlotIndex) != 0) return;
    }
    if (!(IsModel(W13) && FwIs(5, 2) && ident.rdPage[12] == 'A')) CheckFlashTiming();
    // CheckFlashTiming returns nothing, so its failure shows only here.
    if (HasError()) return;
    plat::Trace("check information\r\n");
    if (CheckInformation(m_SlotIndex) != 0) return;
    plat::Trace("Compare finish\r\n");
    if (RunCapacityTests(m_SlotIndex) != 0) return;
    plat::Trace("Capacity test finish\r\n");
    std::memset(m_InfoBlock, 0, 528);
    if (ReadNamedPage(Letter(), "INFO", m_InfoBlock) != 0) {
      fail(msg::kReadInfoPageError, "\r\n", Letter());
      return;
    }
    if (ReadFingerprintSensorSetting(m_InfoBlock) != 0) {
      fail(msg::kFingerprintNotSupported, "\r\n", Letter());
      return;
    }
    // The value 0xFD in byte 278 calls for writing the information block again. The first
    // successful write ends the loop; ten failures in a row fail the check.
    if (m_InfoBlock[278] == 0xFD) {
      bool written = false;
      for (int tries = 0; tries < 10 && !written; ++tries) written = WriteInfoBlock(Letter()) == 0;
      if (!written) {
        fail(msg::kWriteInfoBlockError, "\r\n", Letter());
        return;
      }
    }
  }
  if (!(ident.deviceType == 19 || (DM == 10 && L == 1) || ident.state == 5)) {
    if (ProbePastLastPage() != 0) {
      // A probe that failed is a failed check, not a pass.
      fail(msg::kReadError, "!!\r\n", Letter());
      return;
    }
  }
  // Modes 14 and 21 are tested in the second pass only, the other modes in both. For some pairs of
  // mode and pass RunReadWriteTest itself returns 0 without touching the drive while m_QcFlag is
  // set.
  if ((L == 0 && DM != 14 && DM != 21) || L == 1) {
    plat::Trace("read/write test\r\n");
    if (ident.state != 5) {
      if (RunReadWriteTest(m_SlotIndex) != 0) {
        SetError(msg::kTestReadWriteError, plat::LoadString(msg::kTestReadWriteError) + "!\r\n");
        return;
      }
      plat::Trace("Read/Write test finish\r\n");
    }
  }
  if (m_Params.lateBadBlock) RunLateBadBlockCheck();
  // Reached only when no step returned early, so an aborted sequence is not turned into a pass
  // here.
  if (m_Error == kNoResult) m_Error = 0;
}

}  // namespace trellon
