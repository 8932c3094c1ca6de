// CSlotDevice's production (MP) check sequence, the late-bad-block hook and
// the reserve-area check of the bad-block table.
#include <cstring>
#include <initializer_list>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/profile/profile.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/format_messages.h"

namespace trellon {

using namespace controller;
namespace {

// CheckBadBlockArea looks for tags at page `first` and then every `step` pages. A -1 in either
// field means the combination has no positions to probe.
struct ProbeCell {
  int step;
  int first;
};
// By cell type (rows) and page class column: high nibble 2/3, 5, 6.
constexpr ProbeCell kProbeTable[14][3] = {
    {{4, 0}, {8, 0}, {8, 0}},       {{8, 4}, {16, 8}, {16, 8}},     {{-1, -1}, {-1, -1}, {-1, -1}},
    {{8, 1}, {16, 1}, {16, 1}},     {{16, 9}, {32, 17}, {32, 17}},  {{-1, -1}, {-1, -1}, {-1, -1}},
    {{8, 4}, {16, 8}, {16, 8}},     {{16, 9}, {32, 17}, {32, 17}},  {{32, 25}, {64, -1}, {64, 49}},
    {{8, 4}, {16, 8}, {16, 8}},     {{16, 9}, {32, 17}, {32, 17}},  {{16, 12}, {32, 24}, {32, 24}},
    {{16, 12}, {32, 24}, {32, 24}}, {{32, 25}, {64, -1}, {64, 49}},
};

bool In(std::initializer_list<int> set, int value) {
  for (int s : set) {
    if (s == value) return true;
  }
  return false;
}

}  // namespace

int CSlotDevice::CheckLateBadBlocks(char letter, uint8_t identByte173, int limit) {
  (void)letter;
  (void)identByte173;
  (void)limit;
  return 0;
}

int CSlotDevice::RunLateBadBlockCheck() {
  m_LateBadBlockLimit =
      plat::GetPrivateProfileInt("Misc", "Later Bad Block Limit", 0, m_ParamPathText);
  return CheckLateBadBlocks(Letter(), ident.idPage[173], m_LateBadBlockLimit);
}

// Returns 0 when the table leaves room, -512 when a page read needed for the verdict fails, and
// -1024 when the geometry is unusable, a tag is not found or the last entry reaches the CS block.
int CSlotDevice::CheckBadBlockArea() {
  const uint32_t Z = ident.rdPage[1];
  const uint32_t B = ident.rdPage[6] | ident.rdPage[7] << 8;
  const uint32_t E = ident.rdPage[35];
  const uint32_t C = ident.flashId.countPerDie;
  int column = -1;
  switch (PageClass()) {
    case 2:
    case 3:
      column = 0;
      break;
    case 5:
      column = 1;
      break;
    case 6:
      column = 2;
      break;
    default:
      break;
  }
  // Values read from the drive that leave no table to walk count as a full
  // table.
  if (Z == 0 || B == 0 || C == 0 || E / C == 0 || column < 0 || CellType() > 13) return -1024;
  const ProbeCell cell = kProbeTable[CellType()][column];
  // Both fields need testing: cell type 8 with page class 5 has a step of 64 but a first page of
  // -1.
  if (cell.step <= 0 || cell.first < 0) return -1024;
  const uint8_t zone = static_cast<uint8_t>(Z - 1);
  uint8_t page[528];
  // Clearing the buffer first keeps the tag of the previous page from being taken for one of this
  // page.
  auto read = [&](uint32_t block, uint32_t p) {
    std::memset(page, 0, sizeof page);
    return ReadPhysicalPage(Letter(), zone, static_cast<uint16_t>(block), static_cast<uint16_t>(p),
                            0x80, false, page);
  };
  // The 64-bit product cannot wrap, and the guard above keeps E / C from being zero. With B =
  // 1024, Z = 4, E = 4 and C = 1 the walk starts at block 1023. With B = 16, Z = 4 and E = 128 the
  // quotient is 0, the remainder is -1, and the next line turns it into block 15.
  int64_t startBlock = (int64_t{B} * Z / (E / C) - 1) % B;
  if (startBlock < 0) startBlock += B;
  bool haveBt = false, haveCs = false;
  uint32_t btBlock = 0, btPage = 0, csIndex = 0;
  for (int64_t block = startBlock; block >= 0 && !(haveBt && haveCs); --block) {
    // Cell type 4 with page class 5 probes pages 17, 49, 81, 113, 145 and 177.
    for (int k = 0; k < 6; ++k) {
      uint32_t p = static_cast<uint32_t>(cell.first + k * cell.step);
      if (read(static_cast<uint32_t>(block), p) != 0) return -512;
      if (!haveBt && page[512] == 'B' && page[513] == 'T') {
        haveBt = true;
        btBlock = static_cast<uint32_t>(block);
        btPage = p;
        // Leaving the page loop means one block supplies at most one tag; the search goes on in
        // the next lower block.
        break;
      }
      if (!haveCs && page[512] == 'C' && page[513] == 'S') {
        haveCs = true;
        // The index counts blocks across zones, as the table entries compared with it below do:
        // zone 3, block 1000 of 1024 gives 3 * 1024 + 1000 = 4072.
        csIndex = (Z - 1) * B + static_cast<uint32_t>(block);
        break;
      }
    }
  }
  if (!haveBt || !haveCs) return -1024;
  // The walk is bounded by the pages a block can hold.
  uint32_t lastBt = btPage;
  // Follows the unbroken run of BT pages to its last one. A failed read here only ends the run,
  // since at least one BT page is already known.
  for (uint32_t p = btPage + cell.step, guard = 0; guard < 4096; p += cell.step, ++guard) {
    if (read(btBlock, p) != 0) break;
    if (page[512] != 'B' || page[513] != 'T') break;
    lastBt = p;
  }
  // The offset from the last BT page is 3 or 7, doubled for the listed cell types: page class 5
  // with cell type 4 gives 14, so a run ending at page 17 is read at page 31.
  uint32_t d = PageClass() <= 3 ? 3 : 7;
  if (In({3, 4, 5, 7, 8, 10, 13}, CellType())) d *= 2;
  if (read(btBlock, lastBt + d) != 0) return -512;
  int32_t last = static_cast<int32_t>(B) - 1;
  // Up to eight big-endian signed entries, ended by a zero pair; the last one before it counts.
  // Bytes 0F E8 give 4072, which fails against a CS index of 4072, while FF FF gives -1 and
  // passes. An empty list keeps B - 1.
  for (int i = 0; i < 8; ++i) {
    const uint8_t* e = page + 496 + 2 * i;
    if (e[0] == 0 && e[1] == 0) break;
    last = static_cast<int8_t>(e[0]) * 256 + e[1];
  }
  return last >= static_cast<int32_t>(csIndex) ? -1024 : 0;
}

void CSlotDevice::RunProductionChecks(plat::CriticalSection* lock) {
  const FlashIdRecord& r = ident.flashId;
  if (IsModel(W14) && m_Firmware[0] == 4 && m_Firmware[1] <= 1 && r.maker == 0x2C &&
      r.flashCount == 2 && r.readId[0] == 0xD3 && r.readId[1] == 0x94 && r.readId[2] == 0xA5 &&
      r.readId[3] == 0x64 && In({1, 4, 8, 9, 10, 11, 12, 13}, CellType())) {
    SetError(msg::kIncorrectFlashType, plat::LoadString(msg::kIncorrectFlashType) + "!\r\n");
    return;
  }
  if (IsModel(W17) && m_Firmware[0] == 1 && m_Firmware[1] < 2) {
    uint8_t status[8];
    ReadControllerStatus(Letter(), 1, status);
    if (CheckBadBlockArea() != 0) {
      SetError(msg::kTooMuchBadBlocks, plat::LoadString(msg::kTooMuchBadBlocks) + "!\r\n");
      CloseVolumeHandle(&devHandle);
      return;
    }
  }
  uint8_t sense[18];
  RequestSense(Letter(), sense);
  auto readWriteFailed = [&]() {
    m_MessageText = LetterMessage(msg::kTestReadWriteError, "\r\n");
    SetError(msg::kTestReadWriteError, m_MessageText);
  };
  const uint8_t DM = ident.deviceMode;
  // These two modes are tested in the second pass only. State 5 needs no check here because
  // RunReadWriteTest returns 0 for it at once.
  if (DM == 21 || DM == 14) {
    if (ident.secondLunPass == 1 && RunReadWriteTest(m_SlotIndex) != 0) {
      RequestSense(Letter(), sense);
      plat::Sleep(5000);
      if (RunReadWriteTest(m_SlotIndex) != 0) {
        readWriteFailed();
        return;
      }
    }
  } else if (ident.state != 5 && RunReadWriteTest(m_SlotIndex) != 0) {
    RequestSense(Letter(), sense);
    plat::Sleep(5000);
    if (ident.state != 5 && RunReadWriteTest(m_SlotIndex) != 0) {
      readWriteFailed();
      return;
    }
  }
  if (ident.flashLun && !IsModel(W01) && !IsModel(W02) && !IsModel(W03)) {
    // Reset before PrepareInfoData, because the value found after that call decides whether
    // CheckFormat runs.
    m_FormatDone = 0;
    const bool mode14 = m_Params.iniMode == 14;
    if (PrepareInfoData(m_SlotIndex, mode14 ? 0 : 1, lock, mode14 ? 0 : 1) != 0) {
      SetError(msg::kWriteInfoBlockError, plat::LoadString(msg::kWriteInfoBlockError) + "!\r\n");
      return;
    }
    if (m_FormatDone == 0 && (ident.secondLunPass == 0 || !IsModeInGroups(DM, kG0))) {
      plat::Trace("check again format\r\n");
      if (m_F2Merged) m_WriteVerify = 1;
      // A drive whose content could not be laid down fails here; the step
      // has recorded its error.
      int content = CheckFormat(m_SlotIndex);
      // Both flags are set before the result is judged, so verification does not stay on after a
      // failed format check.
      m_WriteVerify = 0;
      m_FormatDone = 1;
      if (content != 0) return;
    }
    // Mode 14 prepares the information data twice, with zeros first and with 1 here. The last
    // argument is 1 only if CheckFormat was skipped above.
    if (mode14 && PrepareInfoData(m_SlotIndex, 1, lock, m_FormatDone == 0 ? 1 : 0) != 0) {
      SetError(msg::kWriteInfoBlockError, plat::LoadString(msg::kWriteInfoBlockError) + "!\r\n");
      return;
    }
    if (RunCapacityTests(m_SlotIndex) != 0) return;
    m_MessageText = "capacity test pass ! \r\n";
    plat::Trace("%s", m_MessageText.c_str());
    if (CheckInformation(m_SlotIndex) != 0) return;
    m_MessageText = "compare edit pass ! \r\n";
    plat::Trace("%s", m_MessageText.c_str());
    if (m_Params.lateBadBlock) RunLateBadBlockCheck();
  }
  // Only a run that got this far turns "no result" into a pass. With m_F2Merged set the result
  // stays open; RunQcChecks makes the same conversion at its own end.
  if (!m_F2Merged && m_Error == kNoResult) m_Error = 0;
}

}  // namespace trellon
