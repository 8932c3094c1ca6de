// CSlotDevice's information check: the identity a finished drive presents
// against the [QC] expectations, the content compares of a quality check,
// and the folder compare of the quality-check sequence.
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/fs/unicode_text.h"
#include "platform/profile/profile.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/format_messages.h"

namespace trellon {

using namespace controller;
namespace {

// Holds the identity a drive reports against the expected values in m_Params and m_QcVersion, then
// compares its content with an image or a source folder. CheckInformation runs the identity checks
// first and lets the device mode choose the content compare. CompareFolders is the folder compare
// on its own, with its folder chosen by mode and pass. Both return 0 when there is nothing to
// check, and a failure leaves its text in m_MessageText.
constexpr size_t kMaxPath = 258;

// Only the first n characters count, so a key that starts with the marker switches its check off
// whatever follows.
bool NoCompare(const char* key, size_t n = 5) {
  return std::strncmp(key, kNoCompare, n) == 0;
}

// Zero-terminated texts compared over `width` characters.
bool SameText(const char* a, const char* b, size_t width) {
  return std::strncmp(a, b, width) == 0;
}

// High byte first, unlike the USB ids in CheckInformation. The casts come before the shifts
// because a byte of 0x80 or more shifted by 24 does not fit a signed int.
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The field has a fixed width and may fill it without a terminator. Copying exactly `width` bytes
// keeps the text out of the next field, and the resize then cuts it at the first zero.
std::string PageText(const uint8_t* page, int from, int width) {
  std::string s(reinterpret_cast<const char*>(page + from), width);
  s.resize(std::strlen(s.c_str()));
  return s;
}

}  // namespace

int CSlotDevice::CompareFolders() {
  const uint8_t DM = ident.deviceMode, L = ident.secondLunPass;
  std::string folder(kMaxPath + 2, '\0');
  auto read = [&](const char* key) {
    std::fill(folder.begin(), folder.end(), '\0');
    plat::GetPrivateProfileString("Misc", key, "", folder.data(), kMaxPath, m_ParamPathText);
    folder.resize(std::strlen(folder.c_str()));
  };
  if ((L == 0 && (DM == 3 || DM == 15 || DM == 16)) ||
      (L == 1 && (DM == 4 || DM == 7 || DM == 8 || DM == 12))) {
    read("Source Folder");
  } else {
    read("Privacy Folder");
    if (folder.empty()) read("Source Folder 2");
  }
  // No folder configured means there is nothing to compare, which counts as a pass.
  if (folder.empty()) return 0;
  bool relative =
      folder[0] != '/' && !(folder.size() > 1 && (folder[1] == ':' || folder[1] == '\\'));
  if (relative) {
    std::error_code ec;
    std::string current = std::filesystem::current_path(ec).string();
    if (current.size() + folder.size() > kMaxPath) {
      m_MessageText = LetterMessage(msg::kCompareFolderPathError, "!!\r\n");
      m_Report->Append(StationReportPath(), m_MessageText);
      return -1;
    }
    // Trailing separators go before the join so that exactly one stands between the parts. A
    // current directory of "/" becomes empty here and the join still gives "/folder".
    while (!current.empty() && (current.back() == '\\' || current.back() == '/'))
      current.pop_back();
    folder = current + "/" + folder;
  }
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  // A setting made up only of separators, such as "/", is empty after the trimming and is refused.
  if (folder.empty()) {
    m_MessageText = LetterMessage(msg::kCompareFolderError, "!!\r\n");
    SetError(msg::kCompareFolderError, m_MessageText);
    return -1;
  }
  std::u16string path;
  if (!plat::fs::Utf8ToUtf16(folder, path)) {
    m_MessageText = LetterMessage(msg::kCompareFolderError, "!!!\r\n");
    SetError(msg::kCompareFolderError, m_MessageText);
    return -1;
  }
  std::u16string driveRoot = {static_cast<char16_t>(Letter()), u':'};
  // The compare runs twice with the sides swapped, and either result fails the drive. The second
  // run starts only when the first returned 0.
  if (CompareFolderTree(path, driveRoot) != 0 || CompareFolderTree(driveRoot, path) != 0) {
    m_MessageText = LetterMessage(msg::kCompareFolderError, "!!!\r\n");
    SetError(msg::kCompareFolderError, m_MessageText);
    return -1;
  }
  return 0;
}

// The checks run in a fixed order and the first mismatch ends the method, so one call reports one
// difference. The result is 0 for a pass or nothing to check, -1 for a mismatch and -256 for a
// source path that is too long.
int CSlotDevice::CheckInformation(int slotIndex) {
  const bool qc = m_QcFlag != 0;
  if (!qc && !m_F2Merged) return 0;
  // The merged flag moves the USB ids, the USB texts and byte 150 to infoPage. Firmware version
  // and date are read from idPage in either case.
  const uint8_t* P = m_F2Merged ? ident.infoPage : ident.idPage;
  const SlotParameters& q = m_Params;
  auto fail = [&](int message, const char* suffix) {
    m_MessageText = LetterMessage(message, suffix);
    SetError(message, m_MessageText);
    return -1;
  };
  // Low byte first: bytes 0x34, 0x12 make 0x1234.
  uint16_t vid = static_cast<uint16_t>(P[8] | P[9] << 8);
  uint16_t pid = static_cast<uint16_t>(P[10] | P[11] << 8);
  if (vid != q.qcVid) return fail(msg::kIncorrectUsbVid, "!!\r\n");
  if (pid != q.qcPid) return fail(msg::kIncorrectUsbPid, "!!\r\n");
  // Without the quality-check flag the merged flag must be set, or the method would have returned
  // above. The texts then come from infoPage instead of the inquiry members.
  std::string vendor = qc ? std::string(m_InquiryVendor) : PageText(ident.infoPage, 176, 8);
  std::string product = qc ? std::string(m_InquiryProduct) : PageText(ident.infoPage, 156, 16);
  std::string revision = qc ? std::string(m_InquiryRevision) : PageText(ident.infoPage, 184, 4);
  if (!NoCompare(q.qcInquiryVendor) && !SameText(vendor.c_str(), q.qcInquiryVendor, 8)) {
    return fail(msg::kIncorrectInquiryVendor, "!!\r\n");
  }
  if (!NoCompare(q.qcInquiryProduct) && !SameText(product.c_str(), q.qcInquiryProduct, 16)) {
    return fail(msg::kIncorrectInquiryProduct, "!!\r\n");
  }
  // The revision is four characters wide, so the marker is tested over four as well instead of the
  // default five.
  if (!NoCompare(q.qcInquiryRevision, 4) && !SameText(revision.c_str(), q.qcInquiryRevision, 4)) {
    return fail(msg::kIncorrectInquiryRevision, "!!\r\n");
  }
  if (!NoCompare(q.qcManufacturer)) {
    // Byte 44 is a length that includes two header bytes and counts two per character: 18 gives n
    // = 8. The compare covers the shorter of n and the key, and a count above 24 fails outright.
    int n = (P[44] - 2) / 2;
    size_t keyLength = std::strlen(q.qcManufacturer);
    size_t m = n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), keyLength);
    if (n > 24 || std::memcmp(P + 46, q.qcManufacturer, m) != 0) {
      return fail(msg::kIncorrectUsbManufacturer, "!!!\r\n");
    }
  }
  if (!NoCompare(q.qcProduct)) {
    // The scan for the terminator stops at offset 528. The compare then covers the shortest of the
    // text found, the key and 24 characters.
    size_t m = strnlen(reinterpret_cast<const char*>(P + 72), 528 - 72);
    size_t n = std::min({m, std::strlen(q.qcProduct), size_t{24}});
    if (std::memcmp(P + 72, q.qcProduct, n) != 0) return fail(msg::kIncorrectUsbProduct, "!!!\r\n");
  }
  // With the inquiry vendor left out but a USB manufacturer expected, the inquiry vendor must
  // still agree with that manufacturer over 8 characters. The "(1)" in the message tells this
  // check from the direct one; the product below is treated alike.
  if (NoCompare(q.qcInquiryVendor) && !NoCompare(q.qcManufacturer) &&
      !SameText(vendor.c_str(), q.qcManufacturer, 8)) {
    return fail(msg::kIncorrectInquiryVendor, "(1)!!\r\n");
  }
  if (NoCompare(q.qcInquiryProduct) && !NoCompare(q.qcProduct) &&
      !SameText(product.c_str(), q.qcProduct, 16)) {
    return fail(msg::kIncorrectInquiryProduct, "(1)!!\r\n");
  }
  const uint8_t* v = m_QcVersion;
  // The first three bytes are skipped only when all three are 0xFF; otherwise each is compared as
  // it stands. The date bytes below are switched off one by one.
  if (v[0] != 0xFF || v[1] != 0xFF || v[2] != 0xFF) {
    if (ident.idPage[148] != v[0] || ident.idPage[149] != v[1]) {
      return fail(msg::kIncorrectFirmwareVersion, "\r\n");
    }
    if (P[150] != v[2]) return fail(msg::kIncorrectModel, "\r\n");
  }
  if (v[3] != 0xFF && v[3] != ident.idPage[151]) return fail(msg::kIncorrectYear, "!!!\r\n");
  if (v[4] != 0xFF && v[4] != ident.idPage[152]) return fail(msg::kIncorrectMonth, "!!\r\n");
  if (v[5] != 0xFF && v[5] != ident.idPage[153]) return fail(msg::kIncorrectDay, "!!\r\n");
  if (qc) {
    uint8_t b = ident.infoPage[172], d = ident.idPage[390], c = ident.configuredMode;
    // A configured mode of 0 accepts any pair. When both pages agree, the configured mode must
    // equal them: 8 and 8 with 3 configured fails. When they differ, only 26 configured with 26 in
    // infoPage and 8 in idPage passes.
    bool bad = b == d ? (c != 0 && c != b) : (c != 0 && !(c == 26 && b == 26 && d == 8));
    if (bad) return fail(msg::kIncorrectMode, "!!\r\n");
  }
  int cache = plat::GetPrivateProfileInt("Advanced Configuration", "Cache", 0, m_ParamPathText);
  if (cache != 0 && ident.infoPage[270] != 0xCD) {
    m_MessageText = plat::LoadString(msg::kCacheParameterError) + "\r\n";
    SetError(msg::kCacheParameterError, m_MessageText);
    return -1;
  }
  const uint8_t L = ident.secondLunPass, DM = ident.deviceMode;
  bool go = L == 0 ? IsModeInGroups(DM, kG0 | kG3) : L == 1 ? DM != 13 : IsModeInGroups(DM, kG0);
  // A merged drive is done after the identity checks, so the content compares below run only in a
  // quality check.
  if (!go || m_F2Merged) return 0;
  if (IsModeInGroups(DM, kG1)) {
    if (CompareImage(slotIndex, m_Params.fddImage, true, false) != 0) {
      return fail(msg::kCompareImageError, "!!!\r\n");
    }
    return 0;
  }
  if (L == 0 && (DM == 13 || DM == 21)) {
    if (CompareImage(slotIndex, m_Params.cdromImage, false, false) != 0) {
      return fail(msg::kCompareImageError, "!!!\r\n");
    }
    return 0;
  }
  if (!IsModeInGroups(DM, kG0 | kG2 | kG3 | kG4)) return 0;
  // The nonzero size at offset 504 is asked of this group of models only. W07 is let in below by
  // its firmware alone.
  bool hiddenModel =
      ((IsModel(W08) && (m_Firmware[0] > 1 || (m_Firmware[0] == 1 && m_Firmware[1] > 1))) ||
       IsModel(W09) || IsModel(W13) || IsModel(W14) || IsModel(W16) || IsModel(W15) ||
       IsModel(W17) || IsModel(W12)) &&
      Be32(ident.idPage + 504) != 0;
  hiddenModel = hiddenModel || (IsModel(W07) && m_Firmware[0] == 3 && m_Firmware[1] >= 0x14);
  if (hiddenModel) {
    bool sized = IsModel(W05) || (IsModel(W08) && m_Firmware[6] == 1) || IsModel(W09) ||
                 IsModel(W13) || IsModel(W14) || IsModel(W16) || IsModel(W15) || IsModel(W17) ||
                 IsModel(W12) || (IsModel(W07) && m_Firmware[0] == 3 && m_Firmware[1] >= 20);
    const bool signature = std::memcmp(ident.infoPage + 502, SIG2, 2) == 0;
    uint32_t h = sized && signature ? Be32(ident.infoPage + 504) : 0;
    // A hidden area without the signature cannot be compared; the compare
    // then fails instead of being left out.
    if (h != 0 || (sized && !signature)) {
      std::string hidden(kMaxPath + 2, '\0');
      plat::GetPrivateProfileString("Configuration", "Hidden Source", "", hidden.data(), kMaxPath,
                                    m_ParamPathText);
      hidden.resize(std::strlen(hidden.c_str()));
      if (!hidden.empty() && CompareImage(slotIndex, hidden.c_str(), false, true) != 0) {
        // A hidden area that differs from its image is a failed check.
        return fail(msg::kCompareImageError, "!!!\r\n");
      }
    }
  }
  std::string source(kMaxPath + 2, '\0');
  plat::GetPrivateProfileString("Misc", "Source Folder", "", source.data(), kMaxPath,
                                m_ParamPathText);
  source.resize(std::strlen(source.c_str()));
  if (source.empty()) return 0;
  bool relative =
      source[0] != '/' && !(source.size() > 1 && (source[1] == ':' || source[1] == '\\'));
  if (relative) {
    std::error_code ec;
    std::string current = std::filesystem::current_path(ec).string();
    if (current.size() + source.size() > kMaxPath) {
      // A path that cannot be formed cannot be compared: a failed check.
      fail(msg::kCompareFolderPathError, "!!\r\n");
      return -256;
    }
    while (!current.empty() && (current.back() == '\\' || current.back() == '/'))
      current.pop_back();
    source = current + "/" + source;
  }
  while (!source.empty() && (source.back() == '\\' || source.back() == '/')) source.pop_back();
  std::u16string path;
  if (source.empty() || !plat::fs::Utf8ToUtf16(source, path)) {
    return fail(msg::kCompareFolderError, "!!\r\n");
  }
  std::u16string driveRoot = {static_cast<char16_t>(Letter()), u':'};
  if (CompareFolderTree(path, driveRoot) != 0 || CompareFolderTree(driveRoot, path) != 0) {
    return fail(msg::kCompareFolderError, "!!!\r\n");
  }
  return 0;
}

}  // namespace trellon
