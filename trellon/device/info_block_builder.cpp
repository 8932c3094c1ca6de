// PrepareInfoData: builds the controller's information block from the
// parameter file and the drive's identification, writes it and verifies it.
#include <cstdio>
#include <cstring>

#include "platform/base/aligned_buffer.h"
#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/device/handle.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/one_of.h"
#include "trellon/device/parameter_check.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

using namespace controller;

// `text` cut to `width` and blank-padded to `padTo` bytes at `dst`.
void putPadded(uint8_t* dst, const std::string& text, size_t width, size_t padTo) {
  // The blanks go down first and the text over them, so width must not exceed padTo.
  std::memset(dst, ' ', padTo);
  std::memcpy(dst, text.data(), text.size() < width ? text.size() : width);
}

// Cut to `width` bytes on a character boundary; an empty text is all blanks.
std::string orBlanks(std::string text, size_t width) {
  // Cutting on a character boundary keeps a multi-byte character from being split. The result may
  // be shorter than width; putPadded fills the rest.
  text = CutOnCharacter(text, width);
  if (text.empty()) text.assign(width, ' ');
  return text;
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// Fills from the first zero byte up to length and terminates at text[length], so the buffer needs
// length + 1 bytes. A longer text is cut there.
int CSlotDevice::PadString(char* text, int length, char fill) {
  int i = 0;
  while (i < length && text[i]) ++i;
  for (; i < length; ++i) text[i] = fill;
  text[length] = 0;
  return 0;
}

// Gathers the block in m_InfoBlock, settles it in ident.infoPage, copies it back, adds the serial
// number and passes it to writeAndVerifyInfoBlock. A result of 0 also covers the passes that are
// skipped on purpose without a write; other results stop the build, and m_InfoBlock may then be
// half filled.
int CSlotDevice::PrepareInfoData(int slotIndex, uint8_t serialFlag, plat::CriticalSection* lock,
                                 uint8_t formatFlag) {
  if (m_QcFlag) return 0;
  if (serialFlag == 1 &&
      ((ident.deviceMode == 8 && ident.idPage[205] == 6) || ident.secondLunPass != 0)) {
    return 0;
  }
  // Cleared after the skips above, so a skipped call keeps the previous result.
  m_FormatDone = 0;
  if (!ident.flashLun) return -1;
  if (!m_InfoBlock || !m_DataBuffer) return -1;
  LoadParameters();
  if (m_ParamFileMissing) {
    m_MessageText = plat::Format("%s\n\n", plat::LoadString(msg::kLoadFilesInAdvance).c_str());
    m_Report->Append(StationReportPath(), m_MessageText);
    return -1;
  }
  plat::Trace("prepare info data\r\n");
  const FlashIdRecord& rec = ident.flashId;
  // One missing value is enough to identify the drive again before its fields are used.
  if (rec.maker == 0 || rec.deviceCode == 0 || rec.flashCount == 0) {
    if (GetDeviceInfo(0, 1) != 0) {
      SetError(msg::kHardwareError, LetterMessage(msg::kHardwareError, "\r\n"));
      return msg::kHardwareError;
    }
  }
  const uint16_t w = ident.modelWord;
  // Points into ident, so the RD page read below shows through it at once.
  const uint8_t* rd = ident.rdPage;

  // Target capacity plan.
  m_PlanFirstBound = m_PlanSecondBound = 0;
  m_PlanReduction = 0;
  // A copy taken before the page is read again; the decision to plan rests on the page as it was.
  uint8_t layout = rd[13];
  if ((layout == 0xFF || layout == 0xAC || layout == 0xAD || layout == 0xDD) &&
      !(w == W13 && m_Firmware[0] == 5)) {
    // A target of 0, or a missing entry, means that no plan is made.
    if (paramInt("Configuration", "Target Capacity", 0) != 0) {
      ReadNamedPage(Letter(), "RD", ident.rdPage);
      if (rd[0] != kRdPageValid && w == W15) {
        SetError(msg::kReadInfoPageError, LetterMessage(msg::kReadInfoPageError, "\r\n"));
        return -8;
      }
      if (PlanTargetCapacity(slotIndex, &m_PlanFirstBound, &m_PlanSecondBound, &m_PlanReduction) !=
          0) {
        SetError(msg::kTuneZoneBlockError,
                 plat::Format("%s\n\n", plat::LoadString(msg::kTuneZoneBlockError).c_str()));
        return -1;
      }
    }
  }
  if ((m_Params.iniMode == 4 || m_Params.iniMode == 7) && ident.secondLunPass == 1) return 0;

  m_PcNumber = static_cast<uint32_t>(paramInt("Customize Info", "PC Number", 0));
  // The number must fit a byte. A negative entry turns into a large unsigned value and is refused
  // here too.
  if (m_PcNumber > 255) {
    m_MessageText = plat::Format("PC number (0x%x) out of range(0~0xff)", m_PcNumber) + "\r\n";
    m_Report->Append(StationReportPath(), m_MessageText);
    return -1;
  }
  uint8_t serial[26] = {};
  const int P = m_SerialPrefixLength;
  // The date code goes after 2 leading bytes and P prefix characters; AssignSerialNumber receives
  // the array later.
  int r = MakeDateCode(slotIndex, m_PcIndex, serial + 2 + P);
  if (r != 0) return r;

  // The fresh block.
  uint8_t* b = m_InfoBlock;
  // The template is laid over a cleared block and the fields over the template, so this order
  // decides which value stays.
  std::memset(b, 0, kPageSize528);
  std::memcpy(b, m_InfoTemplate, kInfoTemplateBytes);
  const bool early = OneOf(w, {W01, W02, W03, W04});
  if (!early) {
    PutLe16(b + 2, 0x0200);
    b[7] = 64;
  }
  // Used only when the file has no USB VID entry: a serial prefix gives 0xFFFF, otherwise the
  // model decides.
  int vidDefault = P > 0 ? 0xFFFF : OneOf(w, {W13, W14, W15, W16, W17}) ? VID_A : VID_B;
  PutLe16(b + 8, static_cast<uint16_t>(paramInt("Customize Info", "USB VID", vidDefault)));
  uint16_t vid = Le16(b + 8);
  if (vid != VID_A && vid != VID_B) {
    // Unsigned as the profile reader returns it: a negative value in the
    // file still gives two hexadecimal digits.
    uint32_t c = static_cast<uint32_t>(paramInt("Customize Info", "Customer Code", 144));
    serial[2 + P] = static_cast<uint8_t>(kHex[(c / 16) % 16]);
    serial[3 + P] = static_cast<uint8_t>(kHex[c % 16]);
  }
  PutLe16(b + 10, static_cast<uint16_t>(paramInt("Customize Info", "USB PID", 4951)));
  std::memcpy(b + 148, m_Firmware, 8);
  std::string maker =
      orBlanks(paramText("Customize Info", "String Manufacturer Name", "        ", 65), 8);
  putPadded(b + 176, maker, 8, 8);
  // 18 is 2 + 2 * 8 for the 8 characters at b + 46, and 34 below is 2 + 2 * 16 for the product's
  // 16. The trace at the end of this method reads a character count from serial[0] by the same
  // rule.
  b[44] = 18;
  putPadded(b + 46, maker, 8, 24);
  std::string vendor = paramText("Customize Info", "Inquiry Vendor ID", "UNKNOW", 9);
  // The manufacturer name is already at b + 176 and stays there unless the file names another
  // vendor. Only six characters are compared, so UNKNOWN counts as not set too.
  if (vendor.compare(0, 6, "UNKNOW") != 0) putPadded(b + 176, orBlanks(vendor, 8), 8, 8);
  std::string product =
      orBlanks(paramText("Customize Info", "String Product Name", "USB DISK 2.0    ", 65), 16);
  putPadded(b + 156, product, 16, 16);
  b[70] = 34;
  putPadded(b + 72, product, 16, 24);
  std::string inquiryProduct = paramText("Customize Info", "Inquiry Product ID", "UNKNOW", 17);
  if (inquiryProduct.compare(0, 6, "UNKNOW") != 0) {
    putPadded(b + 156, orBlanks(inquiryProduct, 16), 16, 16);
  }
  putPadded(b + 184, paramText("Customize Info", "Inquiry Version", "1.13", 5), 4, 4);
  b[173] = w == W04
               ? 8
               : static_cast<uint8_t>(paramInt("Advanced Configuration", "Bypass ECC Report", 236));
  b[174] = static_cast<uint8_t>(paramInt("Extra", "PD Onboard Slot1", 255));
  b[175] = static_cast<uint8_t>(paramInt("Extra", "PD Onboard Slot2", 255));
  b[188] = static_cast<uint8_t>(paramInt("Extra", "BB", 159));
  b[189] = static_cast<uint8_t>(paramInt("Extra", "PD 2in1 Connector", 255));
  b[190] = static_cast<uint8_t>(paramInt("Extra", "TM", 159));
  PutLe16(b + 191, static_cast<uint16_t>(paramInt("Extra", "60MHz Clock Enabled", 0xFFFF)));
  // The mode is read from the file only on a serial pass; other passes use 3, which is why the
  // mode checks below run for serialFlag 1 alone.
  b[172] = serialFlag == 1 ? static_cast<uint8_t>(paramInt("Extra", "Mode", 3)) : 3;
  // Sets the block and the parameters together, since later steps test the mode in both places.
  if (w == W05 && b[174] != 0xFF) {
    b[172] = 3;
    m_Params.iniMode = 3;
  }

  if (serialFlag == 1) {
    const char* refused = nullptr;
    if (b[172] == 13) {
      bool ok = ((w == W03 || w == W04) && (m_Firmware[0] > 1 || FwAtLeast(1, 0x17))) ||
                OneOf(w, {W07, W10, W09, W13, W14, W16, W12, W15, W17}) ||
                (w == W08 && (m_Firmware[0] > 1 || (m_Firmware[0] == 1 && m_Firmware[1] > 1)));
      if (!ok) refused = "13";
    } else if (b[172] == 26) {
      bool ok = (w == W14 && FwIs(4, 0) && rd[12] == 'B') ||
                (w == W15 && ident.idPage[155] == 1 && m_Firmware[0] == 1 && m_Firmware[1] >= 7) ||
                w == W17;
      if (!ok) refused = "26";
    } else if ((b[172] == 7 || b[172] == 8) && w == W08 && m_Firmware[6] == 1 && FwIs(1, 7)) {
      refused = "7/8";
    }
    if (refused) {
      std::string text = plat::LoadString(msg::kModeNotSupported);
      size_t at = text.find("%s");
      // The mode is put in by hand, so a text without the placeholder stays as it is.
      if (at != std::string::npos) text.replace(at, 2, refused);
      m_MessageText = text + "\r\n";
      m_Report->Append(StationReportPath(), m_MessageText);
      return -1;
    }
  }
  b[193] = b[194] = 0xFF;
  // With 8 or more flashes the byte is 0 whatever the file says.
  b[195] = m_FlashCount < 8 ? static_cast<uint8_t>(paramInt("Extra", "Sparkling LED", 255)) : 0;
  std::memcpy(b + 196, SIG6, 6);
  b[202] = 0;
  b[203] = 7;
  // Replaces the TM value stored above, so it has to come later.
  if (ident.lunKind == 1 || ident.lunKind == 3) b[190] = 0x4D;

  ComputePartitionBoundary(slotIndex);

  const uint8_t lunPass = ident.secondLunPass;
  const uint8_t dm = ident.deviceMode;
  // Decides whether the page already in ident.infoPage is kept. Device modes 8 and 13 keep it
  // unless the pass is 1, mode 11 builds a new one on each pass, and other modes keep it on any
  // pass but 0. When it is kept, the first 512 bytes gathered in b so far are overwritten further
  // down.
  bool devicePage =
      (lunPass != 0 && dm != 8 && dm != 11 && dm != 13) || (lunPass != 1 && (dm == 8 || dm == 13));
  // Signed 64-bit values let the differences below go negative instead of wrapping.
  const int64_t C = ident.totalSectors;
  // At least 1, because it is a divisor below.
  const int64_t U = ident.sectorUnit > 0 ? ident.sectorUnit : 1;
  const uint32_t K = static_cast<uint32_t>(ident.alignMask);
  if (devicePage) {
    uint32_t hiddenKB = static_cast<uint32_t>(paramInt("Configuration", "Hidden Size KB", 0));
    // The size in KB takes precedence; without it the other entry is scaled by 1024, so 2 becomes
    // 2048 KB.
    if (hiddenKB == 0)
      hiddenKB = static_cast<uint32_t>(paramInt("Configuration", "Hidden Size", 0)) * 1024u;
    int64_t B = m_Params.partitionBoundary;
    bool w07 = w == W07 && m_Firmware[0] == 3 && m_Firmware[1] >= 0x14;
    bool groupA = (w == W08 && FwAtLeast(1, 2) && m_Firmware[6] == 0) ||
                  OneOf(w, {W09, W13, W14, W16, W12, W15, W17}) || w07;
    bool groupB = (w == W05 || (w == W08 && m_Firmware[6] == 1) ||
                   OneOf(w, {W09, W13, W14, W16, W12, W15, W17}) || w07) &&
                  m_Params.iniMode == 23;
    if (groupA && hiddenKB) {
      int64_t H = int64_t{hiddenKB} * 2;
      // Room left after the partition boundary and 2048 further sectors. With C = 100000 and B =
      // 90000 it is 7952, so a request for 4096 KB, or 8192 sectors, is cut to 7952; no room at
      // all gives 0.
      int64_t t = C - B - 2048;
      if (t <= 0)
        H = 0;
      else if (t < H)
        H = t;
      m_HiddenSize = static_cast<uint32_t>(H);
    }
    // Runs after groupA and replaces its result when both apply. The room is measured with B
    // scaled by U, and a size that must be cut is converted back to units and masked with K.
    if (groupB) {
      if (hiddenKB) {
        int64_t H = int64_t{hiddenKB} * 2;
        int64_t t = C - B * U - 2048;
        if (t <= 0)
          H = 0;
        else if (static_cast<uint64_t>(t) < static_cast<uint64_t>(H * U))
          H = (t / U) & K;
        m_HiddenSize = static_cast<uint32_t>(H);
      }
    } else if (C - B * U - 2048 < 0) {
      int64_t v = (C - 2048) / U;
      m_Params.partitionBoundary = static_cast<uint32_t>(v < 0 ? 0 : v) & K;
    }
  } else {
    // The range test keeps the slot index inside the array.
    if ((b[172] == 4 || b[172] == 10) && lunPass == 1 && slotIndex >= 0 && slotIndex < 260) {
      m_RepartitionPending[slotIndex] = 1;
    }
    // Bytes 148 to 153 replace part of the firmware copy made earlier; 154 and 155 keep theirs.
    b[148] = ident.idPage[378];
    b[149] = ident.idPage[379];
    bool pd = b[174] == 2 || b[174] == 3;
    b[150] = pd ? 0x20 : 0x10;
    m_PdSlotFlag = pd ? 1 : 0;
    // One byte is split in two: 0x12 gives 1 here and 2 in the next field.
    b[151] = ident.idPage[380] >> 4;
    b[152] = ident.idPage[380] & 0x0F;
    b[153] = ident.idPage[381];
    SetModeProductId();
    b[194] = static_cast<uint8_t>(paramInt("Advanced Configuration", "CopyBack", 0));
    if (OneOf(w, {W07, W10, W05})) {
      r = SetFixedTiming();
      if (r != 0) return r;
    } else if (OneOf(w, {W08, W11, W09, W13, W14, W16, W15, W17, W12})) {
      if (w == W08 && (ident.idPage[246] & 0x02) && ident.idPage[148] == 1 &&
          ident.idPage[149] == 0 && ident.idPage[154] != 0xFE && ident.idPage[154] != 1) {
        m_MessageText = plat::LoadString(msg::kUnsupportedOem) + "\r\n";
        m_Report->Append(StationReportPath(), m_MessageText);
        return -1;
      }
      r = SetupFlashTiming();
      if (r != 0) return r;
    } else if (ident.linkWord != 0 && ident.deviceType == 8 && w == W18) {
      SetLinkOptions();
    }
    if (w == W13 && FwIs(5, 2) && rd[12] == 'A') {
      const uint8_t bytes[12] = {0x0F, 0xD0, 0x44, 0x05, 0x07, 0, 0, 0, 0, 0, 0, 0};
      std::memcpy(b + 258, bytes, 12);
    }
    if ((w == W08 || w == W11) && m_Firmware[6] == 1 && m_Firmware[7] == 1) {
      b[271] =
          static_cast<uint8_t>(paramInt("Advanced Configuration", "SD/MMC/MS driven force", 0));
    }
    if (w == W14 || w == W16) ApplyFirmware11WaitState();
    SetCacheRead();
    if (PageClass() == 2 || PageClass() == 3) b[285] = 0xA5;
    r = SetBoundaryFromImages();
    if (r != 0) return r;
    SetHiddenSize();
    // 0 and 0xFF count as not set and give 3072; a value of 2 gives 2048.
    uint32_t expected = (rd[38] != 0 && rd[38] != 0xFF) ? rd[38] * 1024u : 3072u;
    bool g2 = IsModeInGroups(m_Params.iniMode, kG2);
    bool g3 = IsModeInGroups(m_Params.iniMode, kG3);
    // Modes in kG2 need a repartition only when the boundary differs from the expected one, modes
    // in kG3 in any case. CanRepartition is asked only then.
    if (((g2 && expected != m_Params.partitionBoundary) || g3) && !CanRepartition(slotIndex)) {
      bool refused = true;
      // For device modes 6 to 10 a refusal is lifted when the security status is read and its byte
      // 2 is 0.
      if (dm >= 6 && dm <= 10) {
        uint8_t reply[8] = {};
        refused =
            GetSecurityStatus(Letter(), 2, m_Params.partitionBoundary, reply) != 0 || reply[2] != 0;
      }
      if (refused) {
        m_MessageText = LetterMessage(msg::kRepartitionError, "!\r\n");
        m_Report->Append(StationReportPath(), m_MessageText);
        return -1;
      }
    }
    if (w == W12) {
      std::string file =
          paramText("Advanced Configuration", "Wireless info block file", "infoblck.bin", 260);
      plat::HANDLE h = plat::CreateFile(file.c_str(), plat::kGenericRead, plat::kFileShareRead,
                                        plat::kOpenExisting, plat::kFileAttributeNormal);
      if (h == plat::kInvalidHandleValue) return -1;
      uint8_t wireless[512];
      uint32_t got = 0;
      // A file shorter than 512 bytes is refused, as the rest of the buffer would be
      // uninitialized.
      bool ok = plat::ReadFile(h, wireless, sizeof wireless, &got) && got == sizeof wireless;
      plat::CloseHandle(h);
      if (!ok) return -1;
      // Takes bytes 208, 210 to 243 and 280 to 501 from the file; byte 209 between them keeps the
      // value built here.
      b[208] = wireless[208];
      std::memcpy(b + 210, wireless + 210, 34);
      std::memcpy(b + 280, wireless + 280, 222);
    }
    SetW13Bytes280();
    if (w == W08 && FwIs(1, 0x10)) {
      b[236] = static_cast<uint8_t>(paramInt("Advanced Configuration", "SD/MMC clock low", 1));
      b[237] = static_cast<uint8_t>(paramInt("Advanced Configuration", "SD/MMC clock high", 0));
    }
    SetWearLeveling();
    SetCopyBackAndCache();
    if (w == W13 && FwIs(6, 0) && (rec.maker == 0x51 || rec.maker == 0xC1)) b[287] = 0x5B;
    if (w == W15 && ident.idPage[154] == 0xFF && ident.idPage[155] == 7) LimitWearLevelCycle(b);
    m_WriteVerify = 0;
    // The same condition as allowed in writeAndVerifyInfoBlock; the two must change together, or
    // the total is reduced for a block that is then refused.
    if (m_PlanFirstBound != 0 &&
        (OneOf(w, {W07, W10}) || ((m_PlanSecondBound != 0 || rd[18] == 2) &&
                                  OneOf(w, {W08, W09, W13, W14, W16, W15, W17})))) {
      ReadWrite10(Letter(), 0, 1, m_DataBuffer, true);
      bool sw2 = rd[16] == 'S' && rd[17] == 'W' && rd[18] == 2;
      if (!(OneOf(w, {W07, W10}) && sw2)) {
        // Stops at 0, since an unsigned subtraction would wrap to a huge total.
        ident.totalSectors =
            ident.totalSectors > m_PlanReduction ? ident.totalSectors - m_PlanReduction : 0;
      }
    }
    std::memcpy(ident.infoPage, b, 512);
  }

  // The flag is raised only across the CheckFormat call and is down again before the block is
  // written.
  if (m_F2Merged) m_WriteVerify = 1;
  if (serialFlag == 1 && formatFlag == 1) m_FormatDone = CheckFormat(slotIndex) == 0 ? 1 : 0;
  m_WriteVerify = 0;
  // Both paths meet here: a newly built page returns unchanged, a kept page replaces what was
  // gathered in b. The fixed bytes and the serial number must follow, or this copy would undo
  // them.
  std::memcpy(b, ident.infoPage, 512);
  b[141] = 0x00;
  b[142] = 0x89;
  b[143] = 0x01;
  if (serialFlag == 1) {
    r = AssignSerialNumber(lock, serial);
    if (r != 0) return r;
  } else {
    // Without a serial pass the 26 descriptor bytes and byte 16 are zeroed, so no serial from the
    // kept page is written again.
    std::memset(b + 96, 0, 26);
    b[16] = 0;
  }
  r = writeAndVerifyInfoBlock(serialFlag, m_PlanFirstBound != 0 || m_PlanSecondBound != 0);
  if (r != 0) return r;
  std::string done = m_MessageText + ":  ";
  // A length of 26 gives 12 characters. The limit of 24 keeps 2 + k within the 26 bytes.
  int count = serial[0] >= 2 ? (serial[0] - 2) / 2 : 0;
  for (int k = 0; k < count && k < 24; ++k) done.push_back(static_cast<char>(serial[2 + k]));
  plat::TraceString(done + "\n");
  plat::Trace("info block completed\r\n");
  m_MessageText.clear();
  return 0;
}

// Writes the block one of two ways, with the planned bounds or without, then reads it back on the
// models that support the check. Returns 0 or -1.
int CSlotDevice::writeAndVerifyInfoBlock(uint8_t serialFlag, bool hasPlan) {
  uint8_t* b = m_InfoBlock;
  const uint16_t w = ident.modelWord;
  const uint8_t* rd = ident.rdPage;
  // Called after a successful write, so the kept page and descriptor match what the drive
  // received, even if decoding or the comparison then fails.
  auto keepSerial = [&] {
    std::memset(m_SerialDescriptorCopy, 0, sizeof m_SerialDescriptorCopy);
    std::memcpy(m_SerialDescriptorCopy, b + 96, 26);
    std::memcpy(ident.infoPage, b, 512);
  };
  if (!hasPlan) {
    if (WriteInfoBlock(Letter()) != 0) {
      SetError(msg::kWriteInfoBlockError, LetterMessage(msg::kWriteInfoBlockError, "\r\n"));
      return -1;
    }
    keepSerial();
    if (serialFlag == 1 && DecodeSerialDescriptor(m_SerialDescriptorCopy, &m_SlotText) != 0) {
      SetError(msg::kWriteInfoChangeSerial, LetterMessage(msg::kWriteInfoChangeSerial, "\r\n"));
      return -1;
    }
  } else {
    bool allowed = m_PlanFirstBound != 0 &&
                   (OneOf(w, {W07, W10}) || ((m_PlanSecondBound != 0 || rd[18] == 2) &&
                                             OneOf(w, {W08, W09, W13, W14, W16, W15, W17})));
    // A plan that this model cannot take fails here before anything is written.
    if (!allowed) {
      SetError(msg::kWriteInfoBlockError, plat::LoadString(msg::kWriteInfoBlockError));
      return -1;
    }
    ReadWrite10(Letter(), 0, 1, m_DataBuffer, true);
    bool sw2 = rd[16] == 'S' && rd[17] == 'W' && rd[18] == 2;
    // Same choice of drives as in ComputeXSize, whose RD page holds its block counts in the other
    // layout.
    int r = (sw2 || (w == W13 && FwIs(7, 0)))
                ? WriteInfoPageWithBounds(Letter(), m_PlanFirstBound, m_PlanSecondBound, b)
                : WriteInfoPageWithBlockBound(Letter(), static_cast<uint8_t>(m_PlanFirstBound),
                                              m_PlanSecondBound, b);
    if (r != 0) {
      SetError(msg::kTuneZoneBlockError, LetterMessage(msg::kTuneZoneBlockError, "\r\n"));
      return -1;
    }
    keepSerial();
    if (serialFlag == 1 && DecodeSerialDescriptor(m_SerialDescriptorCopy, &m_SlotText) != 0) {
      m_MessageText = LetterMessage(msg::kWriteInfoChangeSerial, "\r\n");
      m_Report->Append(StationReportPath(), m_MessageText);
      return -1;
    }
  }
  // For other page models the successful write is the whole test.
  if (!OneOf(PageModelWord(), {W08, W09, W11, W12, W13, W14, W15, W16, W17, W18})) return 0;
  // A block that cannot be read back is not verified: that fails as a
  // difference does. Only a drive whose RD page says it keeps no layout
  // skips the comparison.
  auto unverified = [&] {
    SetError(msg::kWriteInfoBlockError, plat::LoadString(msg::kWriteInfoBlockError));
    return -1;
  };
  plat::AlignedBuffer check(kPageSize528);
  if (!check.ok()) return unverified();
  if (ReadNamedPage(Letter(), "RD", check.data()) != 0) return unverified();
  if (check.data()[0] == kRdPageValid) {
    // Cleared so that RD data left in the buffer cannot be taken for the block.
    std::memset(check.data(), 0, kPageSize528);
    int r = ReadNamedPage(Letter(), "INFO", check.data());
    // Compares the first 508 bytes; a difference in the bytes after them is not noticed.
    if (r != 0 || std::memcmp(check.data(), b, 508) != 0) return unverified();
  }
  return 0;
}

}  // namespace trellon
