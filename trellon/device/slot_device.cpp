/*
 * Sets up the work object of a slot job and supplies helpers its other operations share.
 * Construction allocates the two transfer buffers, copies the model list and builds the default
 * information block. After that, failures go through SetError into the object's result and the
 * station report. Settings are read from the file named by m_ParamPathText, which must be filled
 * before the first read.
 */
#include "trellon/device/slot_device.h"

#include <cstdio>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/profile/profile.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/message_ids.h"

namespace trellon {
namespace {

using namespace controller;

// `count` keeps the zero padding of `values` out of the search, so mode 0 matches no group.
struct ModeGroup {
  uint32_t bit;
  uint8_t values[6];
  int count;
};
constexpr ModeGroup kModeGroups[] = {
    {kG0, {3, 15, 16, 19, 23, 255}, 6},
    {kG1, {4, 5, 10, 11, 17}, 5},
    {kG2, {7, 8, 12, 26}, 4},
    {kG3, {13}, 1},
    {kG4, {14}, 1},
    {kG5, {21}, 1},
};

// The first 148 bytes of every information block built from scratch.
void buildTemplate(uint8_t* t) {
  std::memset(t, 0, kInfoTemplateBytes);
  const uint8_t device[18] = {18, 1,    0x10, 0x01, 0,    0, 0, 8, 0,
                              0,  0x00, 0x01, 0x00, 0x01, 1, 2, 3, 1};
  std::memcpy(t, device, sizeof device);
  PutLe16(t + 8, VID_B);
  const uint8_t language[4] = {4, 3, 0x09, 0x04};
  std::memcpy(t + 18, language, 4);
  // The string descriptors at 44 and 70 declare a length of 4, which is one UTF-16 unit, although
  // 24 bytes behind each header are filled.
  t[44] = 4;
  t[45] = 3;
  std::memset(t + 46, ' ', 24);
  t[53] = 0;
  t[70] = 4;
  t[71] = 3;
  std::memset(t + 72, ' ', 24);
  const char serial[] = "08141C040089";
  t[96] = 26;
  t[97] = 3;
  for (int k = 0; k < 12; ++k) {
    t[98 + 2 * k] = static_cast<uint8_t>(serial[k]);
    t[99 + 2 * k] = 0;
  }
  // The second copy of the serial descriptor fills bytes 122 to 147, exactly up to the end of the
  // template.
  std::memcpy(t + 122, t + 96, 26);
}

bool allocate(plat::AlignedBuffer& buffer, int position) {
  plat::Trace("%d: VirtualAlloc %d bytes\r\n", position, static_cast<int>(kSectorBufferBytes));
  if (buffer.Reset(kSectorBufferBytes)) return true;
  plat::MessageBox(plat::Format("%d: %s (%d)\r\n", position,
                                plat::LoadString(msg::kAllocateMemoryFailed).c_str(),
                                static_cast<int>(kSectorBufferBytes)));
  return false;
}

}  // namespace

CSlotDevice::CSlotDevice() {
  m_Report = std::make_unique<CAppendFile>();
  // A failed allocation shows a message box and leaves the pointer null. The object is still
  // constructed, so construction alone does not prove that the buffers exist.
  if (allocate(m_Buffer1, 216)) m_InfoBlock = m_Buffer1.data();
  if (allocate(m_Buffer2, 236)) m_DataBuffer = m_Buffer2.data();
  m_ModelTable[0] = kSupportedModelCount;
  for (int i = 0; i < kSupportedModelCount; ++i) m_ModelTable[1 + i] = kSupportedModels[i];
  buildTemplate(m_InfoTemplate);
  // Points into this same object, so a memberwise copy would refer to the other object's buffer.
  m_InquiryData = m_Buffered.data;
}

CSlotDevice::~CSlotDevice() = default;

void CSlotDevice::SetError(int messageId, const std::string& text) {
  // The first error id stays while the text is replaced: 197 followed by 211 leaves id 197 with
  // the second message.
  if (m_Error == 0 || m_Error == kNoResult) m_Error = messageId;
  m_MessageText = text;
  // The report holds whole lines: a message formed without its line end
  // gets one, so the next slot's line does not run into it.
  std::string line = text;
  if (!line.empty() && line.back() != '\n') line += "\r\n";
  m_Report->Append(StationReportPath(), line);
}

bool CSlotDevice::IsModeInGroups(uint8_t mode, uint32_t mask) {
  for (const ModeGroup& g : kModeGroups) {
    if (!(mask & g.bit)) continue;
    for (int i = 0; i < g.count; ++i) {
      if (g.values[i] == mode) return true;
    }
  }
  return false;
}

int CSlotDevice::GetVersionInfo(char* record) {
  std::memset(record, 0, 57);
  std::snprintf(record, 32, "1.89%s 2007-10-04", ".00");
  plat::LocalTime t = plat::GetLocalTime();
  // Modulo 100 limits each field to two digits, so eight characters and the terminator fit the
  // nine bytes given; 2007 becomes "07".
  auto two = [](int v) { return static_cast<unsigned>(v) % 100u; };
  std::snprintf(record + 32, 9, "%02u/%02u/%02u", two(t.month), two(t.day), two(t.year));
  std::snprintf(record + 48, 9, "%02u:%02u:%02u", two(t.hour), two(t.minute), two(t.second));
  return 0;
}

std::string CSlotDevice::LetterMessage(int messageId, const char* suffix) const {
  return plat::Format("%c: %s%s", Letter(), plat::LoadString(messageId).c_str(), suffix);
}

uint16_t CSlotDevice::PageModelWord() const {
  return Le16(ident.idPage + 382);
}

std::string CSlotDevice::paramText(const char* section, const char* key, const char* def,
                                   uint32_t size) const {
  // `size` includes room for the terminator; the buffer is then cut to the returned length.
  std::string buffer(size, '\0');
  uint32_t n =
      plat::GetPrivateProfileString(section, key, def, buffer.data(), size, m_ParamPathText);
  buffer.resize(n);
  return buffer;
}

int CSlotDevice::paramInt(const char* section, const char* key, int def) const {
  return static_cast<int>(plat::GetPrivateProfileInt(section, key, def, m_ParamPathText));
}

}  // namespace trellon
