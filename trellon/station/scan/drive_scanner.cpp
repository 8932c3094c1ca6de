/*
 * Scans the drive letters for flash drives of the supported controllers and builds the drive list
 * vd. For each letter DiscoverDrives checks the mounted-device value and the bus type, lets
 * IdentifyController read the controller's pages, and finds the USB serial; ScanDrives then joins
 * two letters with the same serial into one entry. Once the list is complete, runPostPass derives
 * station-wide flags from each drive's flash id, model and firmware. The letters share workRecord
 * as scratch space, and the commands share the m_Handle, m_Direct and m_Inquiry members, so they
 * must run one at a time.
 */
#include "trellon/station/scan/drive_scanner.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/message_box.h"
#include "platform/base/os_info.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/base/win_types.h"
#include "platform/device/backend.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/topology/world_source.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/one_of.h"
#include "trellon/device/page_model_code.h"
#include "trellon/device/station_context.h"
#include "trellon/station/scan/drive_letter_map.h"
#include "trellon/station/scan/usb_tables.h"

namespace trellon {

namespace ctl = controller;

namespace {

constexpr uint32_t kShare = plat::kFileShareRead | plat::kFileShareWrite;
constexpr uint32_t kTimeoutSeconds = 10;
constexpr uint8_t kCheckCondition = 2;
constexpr int kUnsupportedString = 154;

// A failed call may leave the last error at 0, which callers would read as success, so a general
// failure takes its place.
uint32_t lastErrorOrFailure() {
  uint32_t e = plat::GetLastError();
  return e ? e : plat::kErrorGenFailure;
}

// Takes a field without a terminator; the zero fill and the limit of N - 1 bytes make the result a
// terminated string.
template <size_t N>
void putText(char (&dst)[N], const uint8_t* src, size_t n) {
  std::memset(dst, 0, N);
  std::memcpy(dst, src, n < N - 1 ? n : N - 1);
}

// The serial text a page's own serial-number descriptor (page bytes 96 on)
// gives: n characters picked as the controller lays them out.
std::string decodePageSerial(const uint8_t* page) {
  // The descriptor's length byte counts its own two header bytes and two bytes per character, so a
  // length of 26 gives 12 characters. Lengths of 0 and 2 give an empty text.
  int n = (static_cast<int>(page[96]) - 2) / 2;
  std::string text;
  // The first twelve characters come from the even bytes 98 to 120 and the next twelve from the
  // odd bytes 99 to 121: k = 1 reads byte 100, k = 12 reads byte 99.
  for (int k = 0; k < n && k < 35; ++k)
    text.push_back(static_cast<char>(page[98 + (k % 12) * 2 + k / 12]));
  return text;
}

}  // namespace

CDriveScanner::CDriveScanner() : workRecord(std::make_unique<DriveRecord>()) {
  DriveRecord& w = *workRecord;
  w.error = kNoResult;
  w.busy = 0;
  w.pcIndex = 0;
  w.makeReport = 1;
  w.paramFileMissing = 1;
  w.qcFlag = 0;
  w.preformatOption = 0;
  // Word 0 holds the number of models that follow, one less than the full list because one model
  // is left out below. IsSupportedModel relies on this layout.
  w.modelTable[0] = ctl::kSupportedModelCount - 1;
  int at = 1;
  for (int i = 0; i < ctl::kSupportedModelCount; ++i) {
    if (i == 1) continue;  // model word 2 is not the station's
    w.modelTable[at++] = ctl::kSupportedModels[i];
  }
  exitProgram = [](int code) { std::exit(code); };
}

// ---- Commands ----------------------------------------------------------------

int CDriveScanner::sendDirect(char letter, const uint8_t* cdb, uint8_t cdbLength, void* buffer,
                              uint32_t length, bool* opened) {
  // The sign of the result tells where a command ended. A positive value means it did not
  // complete: 1 when the letter could not be opened, else the system error. Zero is good SCSI
  // status, and a negative value is the status the drive reported, so check condition (2) comes
  // back as -2. Since a system error can also be 1, `opened` tells the two apart.
  std::string path = plat::Format("\\\\.\\%c:", letter);
  m_Handle = plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite, kShare,
                              plat::kOpenExisting, 0);
  *opened = m_Handle != plat::kInvalidHandleValue;
  if (!*opened) return 1;
  std::memset(&m_Direct, 0, sizeof m_Direct);
  plat::SCSI_PASS_THROUGH_DIRECT& s = m_Direct.sptd;
  s.Length = sizeof(plat::SCSI_PASS_THROUGH_DIRECT);
  s.TargetId = 1;
  s.CdbLength = cdbLength;
  s.SenseInfoLength = 24;
  s.DataIn = plat::kScsiIoctlDataIn;
  s.DataTransferLength = length;
  s.TimeOutValue = kTimeoutSeconds;
  s.DataBuffer = buffer;
  // Counted from the start of the block passed to the driver, so the sense bytes land in the same
  // m_Direct.
  s.SenseInfoOffset = offsetof(SptdWithSense, sense);
  std::memcpy(s.Cdb, cdb, cdbLength);
  uint32_t returned = 0;
  bool ok = plat::DeviceIoControl(m_Handle, plat::kIoctlScsiPassThroughDirect, &m_Direct,
                                  sizeof m_Direct, &m_Direct, sizeof m_Direct, &returned);
  // Read before CloseHandle, which may change the last error.
  uint32_t error = ok ? 0 : lastErrorOrFailure();
  plat::CloseHandle(m_Handle);
  m_Handle = plat::kInvalidHandleValue;
  if (!ok) return static_cast<int>(error);
  return -static_cast<int>(s.ScsiStatus);
}

// Zero means the tag is there, 1 that it is not; other values are system errors. The reply stays
// in m_Inquiry, and IdentifyController takes the vendor, product and revision texts from it.
int CDriveScanner::InquiryHasVendorTag(char letter) {
  std::string path = plat::Format("\\\\.\\%c:", letter);
  m_Handle = plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite, kShare,
                              plat::kOpenExisting, 0);
  if (m_Handle == plat::kInvalidHandleValue) return static_cast<int>(lastErrorOrFailure());
  std::memset(&m_Inquiry, 0, sizeof m_Inquiry);
  plat::SCSI_PASS_THROUGH& s = m_Inquiry.spt;
  s.Length = sizeof(plat::SCSI_PASS_THROUGH);
  s.TargetId = 1;
  s.CdbLength = 6;
  s.SenseInfoLength = 24;
  s.DataIn = plat::kScsiIoctlDataIn;
  s.DataTransferLength = ctl::kInquiryLength;
  s.TimeOutValue = kTimeoutSeconds;
  // The buffered form returns its data inside the request block, so this offset has to be that of
  // m_Inquiry.data, which is compared below.
  s.DataBufferOffset = kBufferedDataOffset;
  s.SenseInfoOffset = offsetof(BufferedPassThrough, sense);
  s.Cdb[0] = 0x12;
  s.Cdb[4] = ctl::kInquiryLength;
  uint32_t returned = 0;
  bool ok = plat::DeviceIoControl(m_Handle, plat::kIoctlScsiPassThrough, &m_Inquiry,
                                  sizeof m_Inquiry, &m_Inquiry, sizeof m_Inquiry, &returned);
  uint32_t error = ok ? 0 : lastErrorOrFailure();
  plat::CloseHandle(m_Handle);
  m_Handle = plat::kInvalidHandleValue;
  if (!ok) return static_cast<int>(error);
  return std::memcmp(m_Inquiry.data + ctl::kInquiryTagOffset, ctl::kInquiryTag, 8) == 0 ? 0 : 1;
}

// The caller provides 528 bytes, cleared here first. A null name leaves the name bytes of the
// command zero, which is how IdentifyController asks for the identity page. The result keeps the
// sign convention of sendDirect, so callers must test for != 0, not > 0.
int CDriveScanner::ReadSystemPage(char letter, const char* pageName, uint8_t* page528) {
  uint8_t cdb[12] = {0x06, 0x05};
  if (pageName) {
    // Up to six characters with the NUL, from byte 2.
    size_t n = strnlen(pageName, 5);
    std::memcpy(cdb + 2, pageName, n);
  }
  cdb[8] = 0x80;
  std::memset(page528, 0, kPageSize528);
  m_Page = page528;
  bool opened = false;
  return sendDirect(letter, cdb, sizeof cdb, page528, kPageSize528, &opened);
}

int CDriveScanner::ReadFlashId(char letter, uint8_t* buffer512) {
  uint8_t cdb[12] = {0x06, 0x56};
  bool opened = false;
  int r = sendDirect(letter, cdb, sizeof cdb, buffer512, 512, &opened);
  // Folds a negative SCSI status into a positive number, so every failure is above zero here. The
  // buffer is not cleared, so callers that might look at it after a failure must zero it first.
  return r <= 0 ? -r : r;
}

int CDriveScanner::ReadCapacity(char letter, uint8_t* buffer8) {
  uint8_t cdb[12] = {0x25};
  bool opened = false;
  int r = sendDirect(letter, cdb, sizeof cdb, buffer8, 8, &opened);
  return r <= 0 ? -r : r;
}

bool CDriveScanner::QueryStorageDescriptor(plat::HANDLE drive, uint8_t* buffer551) {
  // An all-zero query asks for the standard device descriptor.
  plat::STORAGE_PROPERTY_QUERY query{};
  uint32_t returned = 0;
  std::memset(buffer551, 0, 551);
  if (!plat::DeviceIoControl(drive, plat::kIoctlStorageQueryProperty, &query, sizeof query,
                             buffer551, 551, &returned)) {
    return false;
  }
  // The bus type starts at byte 28 of the descriptor, and DiscoverDrives decides on that byte, so
  // a shorter reply is no use.
  return returned >= 29;
}

// Two separate ways to a size. With `fromCommand` the drive is asked, and 0 stands for a failed
// read or an unusable value. Otherwise the device code is looked up in the table, and -1 stands
// for an unknown code; 0xDA, for example, gives 256.
int CDriveScanner::GetFlashSizeMB(char letter, uint8_t deviceCode, uint8_t fromCommand) {
  if (fromCommand) {
    uint8_t reply[512] = {};
    int r = ReadFlashId(letter, reply);
    // Up to 16 attempts in all with 25 ms between them, so a drive that does not answer costs at
    // least 375 ms of waiting.
    for (int retry = 0; r != 0 && retry < 15; ++retry) {
      plat::Sleep(25);
      std::memset(reply, 0, sizeof reply);
      r = ReadFlashId(letter, reply);
    }
    if (r != 0) return 0;
    uint64_t v = Le32(reply);
    if (v == 0) return 0;
    // Divides by 2048 and rounds to the nearest whole number, with an exact half going down: 1024
    // gives 0, 1025 gives 1, 2048000 gives 1000. The 64-bit type keeps the added 1023 from
    // overflowing.
    uint64_t mb = (v + 1023) / 2048;
    return mb > 40960 ? 0 : static_cast<int>(mb);
  }
  struct Size {
    int mb;
    std::initializer_list<uint8_t> codes;
  };
  const Size sizes[] = {{4, {0x6B, 0xE3, 0xE5}},
                        {8, {0xE6}},
                        {16, {0x73}},
                        {32, {0x75}},
                        {64, {0x66, 0x76, 0x9E}},
                        {128, {0x01, 0x79, 0xA1, 0xC1, 0xF1}},
                        {256, {0x71, 0xCA, 0xDA}},
                        {512, {0x29, 0xCC, 0xDC}},
                        {1024, {0xB3, 0xC3, 0xD3}},
                        {2048, {0xB5, 0xC5, 0xD5}},
                        {4096, {0xB7, 0xD7}}};
  for (const Size& s : sizes) {
    if (OneOf(deviceCode, s.codes)) return s.mb;
  }
  return -1;
}

bool CDriveScanner::IsSupportedModel(uint16_t modelWord) const {
  const uint16_t* table = workRecord->modelTable;
  // The stored count is limited to the table's size, so a count that is too large cannot lead the
  // loop past the end.
  int count = table[0] < kModelTableWords ? table[0] : kModelTableWords - 1;
  for (int i = 1; i <= count; ++i) {
    if (table[i] == modelWord) return true;
  }
  return false;
}

// Bit g of the mask admits the modes of groups[g]: mask 0x05 admits the first and third groups, so
// mode 4 passes and mode 7 does too only if its bit 2 is set, as it is here.
bool CDriveScanner::IsModeInGroups(uint8_t mode, uint32_t mask) {
  static const std::initializer_list<uint8_t> groups[] = {
      {3, 15, 16, 19, 23, 255}, {4, 5, 10, 11, 17}, {7, 8, 12, 26}, {13}, {14, 21}};
  for (uint32_t g = 0; g < 5; ++g) {
    if ((mask & (1u << g)) && OneOf(mode, groups[g])) return true;
  }
  return false;
}

uint16_t MediaCodeFromPage(uint8_t pageByte) {
  switch (pageByte) {
    case 1:
      return 0x90;
    case 2:
      return 0xA0;
    case 3:
      return 0xB0;
    case 4:
      return 0xC0;
    case 5:
      return 0xD0;
    default:
      return 0;
  }
}

// Windows 95, 98 and NT 4 give 0x10 and Windows Me (4.90) gives 0x11. Windows 2000 gives 0x20 up
// to service pack 2 and 0x21 from 3 on, and later 5.x and 6.x give 0x22. Any other version gives
// 0.
uint8_t GetOsVersionCode() {
  plat::OsVersion v = plat::GetVersionEx();
  if (v.platformId == 0) return 0;
  if (v.major == 4) return v.minor >= 90 ? 0x11 : 0x10;
  if (v.major == 5 && v.minor == 0) {
    int sp = 0;
    const char* digits = v.servicePack.c_str();
    while (*digits && (*digits < '0' || *digits > '9')) ++digits;
    // "Service Pack 4" is read from its first digit; a text without digits ends at the terminator
    // and gives 0.
    sp = std::atoi(digits);
    return sp > 2 ? 0x21 : 0x20;
  }
  if (v.major == 5 || v.major == 6) return 0x22;
  return 0;
}

// ---- Identification ------------------------------------------------------------

int CDriveScanner::IdentifyController(char letter, DriveRecord* record, uint8_t useDeviceMode) {
  // The standard INQUIRY comes first, so a device without the tag is left before any vendor
  // command is sent to it.
  int r = InquiryHasVendorTag(letter);
  if (r != 0) return r;
  DriveIdentity& h = record->head;
  record->altEncoding = 0;
  putText(record->inquiryVendor, m_Inquiry.data + 8, 8);
  putText(record->inquiryProduct, m_Inquiry.data + 16, 16);
  putText(record->inquiryRevision, m_Inquiry.data + 32, 4);

  uint8_t* page = h.idPage;
  if ((r = ReadSystemPage(letter, nullptr, page)) != 0) return r;
  const bool marker = Le16(page + 450) == ctl::kPageVersionMarker;
  // A USB device descriptor begins with length 18 and type 1, which read as 0x0112. When the page
  // does not begin so, these ranges are taken from the INFO page. Both ends are inclusive, hence
  // the + 1, and bytes outside them, such as the firmware version at 148, stay as first read.
  if (Le16(page) != 0x0112 && marker) {
    ReadSystemPage(letter, "INFO", h.infoPage);
    for (auto [from, to] : {std::pair{0, 147}, {156, 171}, {176, 187}, {196, 203}}) {
      std::memcpy(page + from, h.infoPage + from, static_cast<size_t>(to - from + 1));
    }
  }
  // Byte 204 counts the LUNs and their types follow from byte 205; byte 385 selects this one. Even
  // an index of 255 stays inside the 528-byte page.
  const uint8_t lunType = page[205 + page[385]];
  if (lunType == 6 || lunType == 7 || lunType == 10) {
    if ((r = ReadSystemPage(letter, "INFO", h.infoPage)) != 0) return r;
    if ((r = ReadSystemPage(letter, "RD", h.rdPage)) != 0) return r;
  } else {
    std::memset(h.infoPage, 0, 512);
    std::memset(h.rdPage, 0, 512);
  }
  const uint16_t pageModel = Le16(page + 382);
  // Either the model word or the six signature bytes is enough here, but the model must also be in
  // the table. That check uses the raw page word, before ModelFromPageCode may replace it.
  bool signed6 = pageModel == ctl::W15 || std::memcmp(page + 196, ctl::SIG6, 6) == 0;
  h.modelWord = pageModel;
  if (!signed6 || !IsSupportedModel(h.modelWord)) {
    std::string text = plat::LoadString(kUnsupportedString);
    if (text.empty()) text = "Only support IC ";
    plat::MessageBox(text + " 7120/7130/7150/7160/7140/7170!!");
    return -2;
  }
  std::memcpy(record->firmware, page + 148, 8);
  h.state = lunType;
  h.deviceMode = page[390];
  // A page without a mode gets one from its LUN types: one LUN of type 6 gives 3 and of type 10
  // gives 8; with two LUNs, a second of type 7 gives 4 and of type 10 gives 7. Other layouts stay
  // at 0.
  if (h.deviceMode == 0) {
    if (page[204] == 1 && page[205] == 6) h.deviceMode = 3;
    if (page[204] == 1 && page[205] == 10) h.deviceMode = 8;
    if (page[204] == 2 && page[206] == 7) h.deviceMode = 4;
    if (page[204] == 2 && page[206] == 10) h.deviceMode = 7;
  }
  h.configuredMode = workRecord->iniMode;
  if (h.deviceMode == 0xFF && page[204] == 1) h.state = 10;

  if (marker) {
    const uint8_t major = page[452], minor = page[453];
    // Major in the high byte, minor in the low one: version 1.13 becomes 0x010D. The fields read
    // below depend on this version.
    h.pageVersion = static_cast<uint16_t>(major << 8 | minor);
    if (major == 1 && minor >= 1) ModelFromPageCode(page, &h.modelWord, &h.usbLevel);
    if ((major == 1 && minor >= 5) || (page[245] != 0 && page[245] != 0xFF)) {
      record->pageByte245 = page[245];
    }
    if (major == 1 && minor >= 2) {
      // The upper half is shifted as a signed value: 0x39 gives 3, but 0xF2 gives 0xFF, not 15.
      h.lunKind = static_cast<uint8_t>(static_cast<int8_t>(page[396]) >> 4);
      const uint8_t low = page[396] & 0x0F;
      // Each range of subkinds counts only from a certain minor version: up to 4 from 2, 5 and 6
      // from 13, 7 from 18, and 8 to 13 from 22. Otherwise lunSubkind keeps the value it had.
      if (low <= 4 || (low <= 6 && minor >= 13) || (low == 7 && minor >= 18) ||
          (low >= 8 && low <= 13 && minor >= 22)) {
        h.lunSubkind = low;
      }
    }
    h.align4k = h.lunKind == 5 ? 1 : 0;
    h.deviceType = page[455];
  } else {
    h.modelWord = pageModel;
    h.usbLevel = (pageModel == ctl::W06 || pageModel == ctl::W07) ? 0x20 : 0x11;
    uint16_t media = page[154] == 7 ? page[150] : MediaCodeFromPage(page[155]);
    if (page[212] == 3 || (page[212] == 1 && (media & 0xF0) == 0xA0)) {
      record->pairedLun = 1;
      record->modeClass = 1;
      h.deviceMode = 4;
    } else if (page[212] == 2) {
      record->modeClass = 2;
    } else if (page[204] != 0xFF && page[385] < page[204] && lunType == 5) {
      record->modeClass = 5;
    } else {
      record->modeClass = 0;
    }
  }
  // Has to come last, since the branch for pages without a marker can still change deviceMode.
  if (useDeviceMode) h.configuredMode = h.deviceMode;
  return 0;
}

int CDriveScanner::DiscoverDrives(DriveRecord* record, const char* bypass, uint8_t qcFlag,
                                  int letterIndex) {
  if (letterIndex < 0 || letterIndex >= kLetterCount) return kDiscoverAbsent;
  const char letter = static_cast<char>('A' + letterIndex);
  uint32_t mask = plat::dev::GetLogicalDrives();
  if (mask == 0 || !(mask & (1u << letterIndex))) return kDiscoverAbsent;

  plat::reg::Hkey key{};
  uint32_t error = plat::reg::RegOpenKeyEx(plat::reg::kHkeyLocalMachine, "SYSTEM\\MountedDevices",
                                           0, plat::reg::kKeyRead, &key);
  if (error != 0) return static_cast<int>(error);
  uint8_t raw[512] = {};
  uint32_t size = 510;
  uint32_t type = 0;
  std::string valueName = plat::Format("\\DosDevices\\%c:", letter);
  bool hasValue =
      plat::reg::RegQueryValueEx(key, valueName.c_str(), nullptr, &type, raw, &size) == 0;
  plat::reg::RegCloseKey(key);
  char value[512] = {};
  if (hasValue) {
    for (uint32_t u = 0; u + 1 < size && u / 2 < sizeof value - 1; u += 2) {
      value[u / 2] = static_cast<char>(raw[u]);
    }
  }

  const bool useBypass = bypass && bypass[0] != '\0';
  MountedForm form = hasValue ? MountedFormOf(value) : MountedForm::kNone;
  // A bypass list changes the rule for all letters: those on it, in either case, are skipped, and
  // the rest go on even without a mounted-device value of a USB form. Without a list that form is
  // required.
  if (useBypass) {
    for (const char* c = bypass; *c; ++c) {
      if (*c == letter || *c == letter + 32) return kDiscoverAbsent;
    }
  } else {
    if (!hasValue) return kDiscoverNoValue;
    if (form == MountedForm::kNone) return kDiscoverNotUsbForm;
  }
  // The id the registry lookups need; taken from every value of a USB form,
  // also for letters that passed a bypass list.
  std::string id;
  if (form != MountedForm::kNone) {
    id = MountedValueId(value, 256);
    if (form == MountedForm::kRemovableMedia || form == MountedForm::kUsbstorDisk) {
      id = id.size() >= 3 ? id.substr(0, id.size() - 3) : std::string();
    }
  }

  std::string path = plat::Format("\\\\.\\%c:", letter);
  plat::HANDLE drive =
      plat::CreateFile(path.c_str(), plat::kGenericRead, kShare, plat::kOpenExisting, 0);
  if (drive == plat::kInvalidHandleValue) return kDiscoverQueryFailed;
  uint8_t descriptor[551];
  bool queried = QueryStorageDescriptor(drive, descriptor);
  plat::CloseHandle(drive);
  if (!queried) return kDiscoverQueryFailed;
  if (descriptor[28] != plat::dev::kBusTypeUsb) return kDiscoverNotUsb;
  const uint8_t deviceType = descriptor[8];

  // The record still holds the previous letter's results, so they are reset before identification;
  // this must not move below the IdentifyController call, which sets several of these fields.
  record->head = DriveIdentity{};
  record->primary = record->pairedLun = record->hasSlot = record->slotMapped = 0;
  record->makeReport = 0;
  record->slotIndex = 0;
  record->pageByte245 = 0;
  record->modeClass = 0;
  int r = IdentifyController(letter, record, qcFlag);
  if (r != 0) return r;
  DriveIdentity& h = record->head;
  const uint8_t* page = h.idPage;
  h.cdromLun = form == MountedForm::kCdRom ? 1 : 0;
  record->vid = Le16(page + 8);
  record->pid = Le16(page + 10);

  std::string serial;
  bool found = false;
  // The serial's source depends on the model and the value's form. One model, and letters let
  // through by a bypass list without a USB form, take it from the page, where an empty serial is
  // accepted. The others need a registry match, and without one the letter is dropped although its
  // controller was identified.
  if (h.modelWord == ctl::W15) {
    if (page[16] == 3) serial = decodePageSerial(page);
    found = true;
  } else if (form == MountedForm::kRemovableMedia || form == MountedForm::kUsbstorDisk) {
    found = FindUsbInstanceByParentPrefix(id.c_str(), deviceType, &serial) == 1;
  } else if (form == MountedForm::kFloppy || form == MountedForm::kCdRom) {
    found = FindUsbDeviceBySerial(id.c_str(), &serial) == 1;
  } else {
    if (page[16] != 0) serial = decodePageSerial(page);
    found = true;
  }
  plat::Trace("%s\r\n", serial.c_str());
  if (!found) return kDiscoverNotUsb;

  h.letter = static_cast<uint8_t>(letterIndex);
  std::snprintf(h.usbSerial, sizeof h.usbSerial, "%s", serial.c_str());
  h.secondLunPass = page[385];
  h.clusterPreset = workRecord->expectedClusterSize;
  h.sectorUnit = 1;
  h.alignMask = -1024;
  const uint8_t lunType = page[205 + page[385]];
  if (lunType == 6 || lunType == 7 || lunType == 10 || lunType == 11) {
    h.flashLun = 1;
    h.sectorsPerTrack = page[387];
    h.heads = page[386];
    h.cylinders = page[388] * 256u + page[389];
  }
  if (page[390] == 8 && page[205] == 10) h.secondLunPass = 1;
  uint8_t capacity[8] = {};
  h.totalSectors = 0;
  if (ReadCapacity(letter, capacity) == 0 && Be32(capacity) != 0) {
    // READ CAPACITY reports the address of the last block, so the count is one more: 0x1FFFFF
    // means 2097152 sectors. A failed command leaves 0 but does not drop the drive.
    h.totalSectors = Be32(capacity) + 1;
  }
  return 0;
}

// ---- The scan --------------------------------------------------------------------

int CDriveScanner::ScanDrives(int qcMode) {
  // One snapshot of the USB world serves the whole scan, so the registry and
  // device-tree views are built once for it rather than once per lookup.
  plat::topo::ScopedWorldSnapshot world;
  g_UsbIdList.Clear();
  // A new drive list: every drive starts without a result again.
  g_SlotStatusTable().ResetResults();
  vd.clear();
  AutoDrive.clear();
  DriveRecord& w = *workRecord;
  w.qcFlag = qcMode > 0 ? 1 : 0;
  AssignPcNumberAndSerial();
  char bypass[32] = {};
  plat::GetPrivateProfileString("Configuration", "Bypass Drives", "", bypass, sizeof bypass,
                                w.iniPath);
  for (int j = 0; j < kLetterCount; ++j) {
    if (DiscoverDrives(&w, bypass, w.qcFlag, j) != 0) continue;
    w.primary = 1;
    w.letterChar = static_cast<char>('A' + w.head.letter);
    w.busy = 0;
    m_Entry = DriveAutoEntry{0, w.letterChar};
    w.head.secondLunLetter = kNoLetter;
    bool merged = false;
    for (size_t k = 0; k < vd.size(); ++k) {
      DriveRecord& other = vd[k];
      if (other.primary != 1) continue;
      plat::Trace("%s vs. (%d)%s\r\n", w.head.usbSerial, static_cast<int>(k), other.head.usbSerial);
      // An empty serial proves nothing, so drives without one are never joined.
      if (w.head.usbSerial[0] == '\0' || other.head.usbSerial[0] == '\0' ||
          std::strncmp(w.head.usbSerial, other.head.usbSerial, sizeof w.head.usbSerial) != 0) {
        continue;
      }
      // Two LUNs of one drive: the lower LUN keeps the main letter.
      other.primary = 0;
      // Clearing both marks takes the joined entry out of later comparisons, so an entry collects
      // at most one second letter.
      w.primary = 0;
      // The comparison is signed, so 0xFF counts as -1. If E: was stored with LUN 1 and F: now
      // reports 0, F: becomes the main letter and E: the second; on equal values the new letter
      // also takes the main place.
      if (static_cast<int8_t>(w.head.secondLunPass) >
          static_cast<int8_t>(other.head.secondLunPass)) {
        other.head.secondLunLetter = w.head.letter;
      } else {
        other.head.secondLunLetter = other.head.letter;
        other.head.letter = w.head.letter;
        other.head.secondLunPass = w.head.secondLunPass;
      }
      merged = true;
      break;
    }
    if (merged) continue;
    // Stores a copy, so reusing the work record for the next letter leaves this entry alone.
    vd.push_back(w);
    AutoDrive.push_back(m_Entry);
    plat::Trace("push to vector stack\r\n");
    g_UsbIdList.Add(w.vid, w.pid);
  }
  // Runs after all letters are done, when joining can no longer change an entry's main letter.
  runPostPass();
  return static_cast<int>(vd.size());
}

// Every rule only sets flags and none clears them, so one matching drive switches a flag on for
// the whole station.
void CDriveScanner::runPostPass() {
  // The flags go to the station's table, which the start procedure, the
  // jobs and the device layer read, and to the scanner's own record of them.
  ScanPhaseFlags& f = phaseFlags;
  SlotStatusTable& t = g_SlotStatusTable();
  const char* ini = workRecord->iniPath;
  for (DriveRecord& p : vd) {
    const char letter = static_cast<char>('A' + p.head.letter);
    // Zeroed because the read's result is not checked: after a failure without data the maker byte
    // is 0, which none of the maker rules accept.
    uint8_t id[512] = {};
    ReadFlashId(letter, id);
    ReadSystemPage(letter, "RD", p.head.rdPage);
    const uint8_t* page = p.head.idPage;
    const uint16_t model = p.head.modelWord;
    const uint8_t fwMajor = page[148], fwMinor = page[149];
    auto fw = [&](uint8_t major, uint8_t minor) { return fwMajor == major && fwMinor == minor; };
    const bool q7150 = model == ctl::kQX7150, q7160 = model == ctl::kQX7160;
    const uint8_t maker = id[0];

    if (model == ctl::kQX7140 && fwMajor < 2 &&
        _mbsnicmp(reinterpret_cast<const char*>(page + 176), "7140 PRAM", 9) != 0) {
      f.ispSwitchMode3 = 1;
      t.bootRomFlag = 1;
    }
    if (q7150 && (fw(3, 0) || fw(7, 0)) && maker == 0xEC && (id[2] & 0x80) == 0) {
      f.infoUpdateA = t.infoUpdateA = 1;
      if (id[1] == 0xDA || id[1] == 0xF1) f.infoUpdateB = t.infoUpdateB = 1;
    }
    // Both conditions also hold for every QX7150, whatever its firmware; the firmware test applies
    // to the QX7160 only.
    const bool early7160 = q7150 || (q7160 && (fw(1, 0) || fw(1, 1)));
    const bool late7160 = q7150 || (q7160 && fw(1, 1));
    const uint8_t ec[4] = {0xEC, 0xDA, 0x10, 0x95};
    bool b = false;
    b = b || (early7160 && std::memcmp(id, ec, 4) == 0);
    b = b ||
        (early7160 && maker == 0xEC && (id[1] == 0xF1 || id[1] == 0xDA) && (id[2] & 0x30) == 0x10);
    b = b || (q7150 && maker == 0xEC && id[1] == 0x76 && id[2] == 0x5A && id[3] == 0x3F);
    b = b || (late7160 && maker == 0x2C && ((id[2] >> 4) & 3) == 1);
    b = b || (q7160 && fw(1, 1) && maker == 0x2C && id[1] == 0xDC && id[3] == 0x15);
    // These two settings raise the flag whatever flash was found. They are read only when no rule
    // above has matched.
    b = b ||
        plat::GetPrivateProfileInt("Advanced Configuration", "Disable copyback", 0, ini) == 12 ||
        plat::GetPrivateProfileInt("Advanced Configuration", "Cache", 0, ini) == 205;
    b = b || ((maker == 0x51 || maker == 0xC1) && id[1] == 0xF1);
    b = b || (q7150 && fw(7, 0) && maker == 0x98 && (id[1] == 0xDA || id[1] == 0xDC));
    if (q7160 && (fw(4, 0) || fw(4, 1) || fw(4, 3)) && maker == 0x2C) {
      const uint8_t a[4] = {0xDC, 0x90, 0x95, 0x54}, c[4] = {0xD3, 0xD1, 0x95, 0x58};
      // The mask 0x7C ignores the top bit and the lowest two, so 0x64 to 0x67 and 0xE4 to 0xE7 all
      // pass.
      b = b || std::memcmp(id + 1, a, 4) == 0 || std::memcmp(id + 1, c, 4) == 0 ||
          (id[1] == 0xD3 && id[2] == 0x94 && id[3] == 0xA5 && (id[4] & 0x7C) == 0x64);
    }
    if (b) f.infoUpdateB = t.infoUpdateB = 1;

    if (maker == 0x98 || maker == 0xAD) {
      uint32_t code = plat::GetPrivateProfileInt("Misc", "Erase block", 0, ini);
      plat::Trace("Erase block = 0x%x\r\n", code);
      // One setting serves two purposes, told apart by its value; if both codes were equal,
      // erasing would win.
      if (code == m_EraseCode) {
        f.eraseBlocks = t.eraseBlocks = 1;
      } else if (code == m_PreformatCode) {
        f.preformatAll = t.stationPreformat = 1;
      }
      if (f.eraseBlocks) plat::Trace("Erase blocks enabled\r\n");
    }
    if (q7160 && fw(4, 0) && p.head.rdPage[12] == 'A' &&
        OneOf(page[396], {0x39, 0x3A, 0x3C, 0x3D})) {
      // Unlike the flags above, this one belongs to the single drive and is written into its entry
      // in vd.
      p.head.drivePreformat = 1;
    }
    if (q7150 && fw(3, 0)) f.preformatAll = t.stationPreformat = 1;
  }
}

}  // namespace trellon
