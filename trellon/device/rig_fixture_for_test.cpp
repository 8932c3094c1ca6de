/*
 * Builds a simulated station for tests and reads a drive's identity into a record. The constructor
 * writes a rig description as text, has it parsed, creates the simulation and installs it for the
 * whole process; device objects then reach the simulated drives through their normal commands. The
 * destructor takes the global hooks out again, so two rigs alive together would disturb each
 * other. If parsing or creation fails, rig_ stays empty and error_ has the reason, so a test must
 * check for that before it calls methods that use rig_. ScanLetter needs no fixture object, only a
 * drive letter that answers.
 */
#include "trellon/device/rig_fixture_for_test.h"

#include <cstring>

#include "platform/base/clock.h"
#include "platform/device/backend.h"
#include "platform/topology/world_source.h"
#include "sim/flashctl/flash_emulation_factory.h"
#include "sim/rig/rig_file.h"
#include "sim/rig/sim_backend.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/page_model_code.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_context.h"

namespace trellon::testing {

namespace ctl = controller;

FlashRig::FlashRig(const std::vector<RigDrive>& drives) {
  // Comes before the rig is created, because every device in the text below is of kind flash and
  // needs this emulation.
  sim::RegisterFlashControllerEmulation();
  std::string text =
      "[rig]\nname = station\n[controller usb0]\nindex = 0\nports = 4\n"
      "[hub hub1]\non = usb0:1\nports = 7\n";
  // Seven drives a hub; further hubs on the controller's next ports.
  for (size_t hub = 2; hub <= (drives.size() + 6) / 7 && hub <= 4; ++hub) {
    // The first hub is always there; eight drives give (8 + 6) / 7 = 2 and so add one more. The
    // controller has four ports, which limits a rig to four hubs and 28 drives.
    text +=
        "[hub hub" + std::to_string(hub) + "]\non = usb0:" + std::to_string(hub) + "\nports = 7\n";
  }
  size_t at = 0;
  for (const RigDrive& d : drives) {
    // The ninth drive has at = 8 and lands on hub 8 / 7 + 1 = 2, port 8 % 7 + 1 = 2.
    text += "[device " + d.name + "]\nkind = flash\non = hub" + std::to_string(at / 7 + 1) + ":" +
            std::to_string(at % 7 + 1) + "\nprofile = " + d.profile + "\n" + d.keys + "\n";
    ++at;
  }
  sim::RigDescription description;
  if (!sim::ParseRigText(text, "station.ini", description, &error_)) return;
  sim::Rig::Options options;
  options.stateFolder = folder_.File("rig");
  options.ticker = false;
  rig_ = sim::Rig::Create(description, options, &error_);
  if (!rig_) return;
  sim::InstallRig(rig_);
  SetStationReportPath(ReportPath());
  SetStationFilePath(StationPath());
  WriteParameters("");
}

FlashRig::~FlashRig() {
  // The global pointers are cleared before the rig is released, so nothing can reach it while it
  // is being destroyed.
  plat::dev::SetBackend(nullptr);
  plat::topo::SetUsbWorldSource(nullptr);
  rig_.reset();
  sim::RegisterEmulationFactory("flash", {});
  SetStationReportPath("Report.txt");
  SetStationFilePath("");
}

// The text ends inside the [QC] section, so keys in extra belong to that section unless extra
// opens one of its own. The IDs are decimal: 4660 is 0x1234 and 22136 is 0x5678.
std::string StationParameters(const std::string& content, const std::string& extra) {
  return "[Customize Info]\nUSB VID = 4660\nUSB PID = 22136\n"
         "String Manufacturer Name = ACME\nString Product Name = FlashStick\n"
         "[Misc]\nMake Report = 1\nSource Folder = " +
         content +
         "\nVolume Label = PRODUCT\n"
         "[Extra]\nMode = 3\n"
         "[QC]\nUSB VID = 4660\nUSB PID = 22136\n" +
         extra;
}

char FlashRig::Letter(const std::string& drive, uint8_t lun) {
  return rig_->LetterOf(drive, lun);
}

sim::flashctl::FlashController& FlashRig::Controller(const std::string& drive) {
  // The cast is unchecked; it holds because the constructor describes flash devices only. The
  // drive must exist in the rig.
  return *static_cast<sim::flashctl::FlashController*>(rig_->Storage(drive)->Emulation());
}

int FlashRig::CountVendor(const std::string& drive, uint8_t sub) {
  int n = 0;
  for (const sim::CommandRecord& c : rig_->CommandLog(drive)) {
    if (c.cdb[0] == 0x06 && c.cdb[1] == sub) ++n;
  }
  return n;
}

void FlashRig::ClearLog(const std::string& drive) {
  rig_->Storage(drive)->ClearCommandLog();
}

void FlashRig::Replug(const std::string& drive) {
  rig_->Unplug(drive);
  rig_->Plug(drive);
}

bool FlashRig::WaitPlugged(const std::string& drive, uint32_t maxMs) {
  // Looks before it sleeps, so a limit of 0 still gives one check, and 200 gives three, at 0, 100
  // and 200 ms.
  for (uint32_t waited = 0; waited <= maxMs; waited += 100) {
    rig_->RunDueEvents();
    if (rig_->IsPlugged(drive) && rig_->LetterOf(drive) != 0) return true;
    plat::Sleep(100);
  }
  return false;
}

void FlashRig::WriteParameters(const std::string& text) const {
  WriteAll(ParamPath(), text);
}

namespace {

// Copies at most N - 1 bytes into a zeroed array, so the text is always terminated. Padding spaces
// from the drive are kept.
template <size_t N>
void putText(char (&dst)[N], const uint8_t* src, size_t n) {
  std::memset(dst, 0, N);
  std::memcpy(dst, src, n < N - 1 ? n : N - 1);
}

}  // namespace

// Returns 0 when the record is complete, the failing command's code, or -2 for a drive that
// answers but isn't a supported one. On failure the record holds only what was filled in up to
// that point.
int ScanLetter(char letter, const std::string& iniPath, DriveRecord* record) {
  *record = DriveRecord{};
  CSlotDevice dev;
  dev.ident.letter = static_cast<uint8_t>(letter - 'A');
  DriveIdentity& h = record->head;
  h.letter = dev.ident.letter;
  int r = dev.Inquiry(letter);
  if (r != 0) return r;
  const uint8_t* inquiry = dev.m_InquiryData;
  if (std::memcmp(inquiry + ctl::kInquiryTagOffset, ctl::kInquiryTag, 8) != 0) return -2;
  putText(record->inquiryVendor, inquiry + 8, 8);
  putText(record->inquiryProduct, inquiry + 16, 16);
  putText(record->inquiryRevision, inquiry + 32, 4);

  uint8_t* page = h.idPage;
  r = dev.ReadNamedPage(letter, nullptr, page);
  if (r != 0) return r;
  const bool marker = Le16(page + 450) == ctl::kPageVersionMarker;
  if (Le16(page) != 0x0112 && marker) {
    dev.ReadNamedPage(letter, "INFO", h.infoPage);
    // Both ends are inclusive, hence the + 1: 196 to 203 is eight bytes. That range covers the
    // signature, so the check further down sees the bytes taken from the INFO page.
    for (auto [from, to] : {std::pair{0, 147}, {156, 171}, {176, 187}, {196, 203}}) {
      std::memcpy(page + from, h.infoPage + from, to - from + 1);
    }
  }
  const uint8_t lun = page[385];
  // The unit's number picks its entry from the type table at 205; unit 1 reads byte 206.
  const uint8_t lunType = page[205 + lun];
  if (lunType == 6 || lunType == 7 || lunType == 10) {
    if ((r = dev.ReadNamedPage(letter, "INFO", h.infoPage)) != 0) return r;
    if ((r = dev.ReadNamedPage(letter, "RD", h.rdPage)) != 0) return r;
  } else {
    std::memset(h.infoPage, 0, 512);
    std::memset(h.rdPage, 0, 512);
  }
  uint16_t model = Le16(page + 382);
  if (model != ctl::W15 && std::memcmp(page + 196, ctl::SIG6, 6) != 0) return -2;
  bool listed = false;
  for (uint16_t w : ctl::kSupportedModels) listed = listed || w == model;
  if (!listed) return -2;
  std::memcpy(record->firmware, page + 148, 8);

  h.deviceMode = page[390];
  // A stored mode of 0 means it has to be derived from the number of units and their types: two
  // units with type 7 in the second give mode 4.
  if (h.deviceMode == 0) {
    if (page[204] == 1 && page[205] == 6) h.deviceMode = 3;
    if (page[204] == 1 && page[205] == 10) h.deviceMode = 8;
    if (page[204] == 2 && page[206] == 7) h.deviceMode = 4;
    if (page[204] == 2 && page[206] == 10) h.deviceMode = 7;
  }
  h.usbLevel = 0x20;
  if (marker) {
    // High byte first, unlike the fields read with Le16: bytes 1 and 2 become 0x0102.
    h.pageVersion = static_cast<uint16_t>(page[452] << 8 | page[453]);
    if (page[452] == 1 && page[453] >= 1) ModelFromPageCode(page, &model, &h.usbLevel);
    if (page[452] == 1 && page[453] >= 2) h.lunKind = page[396] >> 4;
    h.deviceType = page[455];
  } else {
    h.usbLevel = (model == ctl::W06 || model == ctl::W07) ? 0x20 : 0x11;
  }
  // Stored this late because ModelFromPageCode may have replaced the word that was checked against
  // the list above.
  h.modelWord = model;
  h.align4k = h.lunKind == 5 ? 1 : 0;
  h.flashLun = (lunType == 6 || lunType == 7 || lunType == 10 || lunType == 11) ? 1 : 0;
  if (h.flashLun) {
    h.sectorsPerTrack = page[387];
    h.heads = page[386];
    // Also high byte first: 3 and 232 give 3 * 256 + 232 = 1000.
    h.cylinders = page[388] * 256u + page[389];
  }
  if (page[16] == 3) {
    std::string serial;
    CSlotDevice::DecodeSerialDescriptor(page + 96, &serial);
    std::snprintf(h.usbSerial, sizeof h.usbSerial, "%s", serial.c_str());
  }
  uint8_t capacity[8] = {};
  // An unreadable capacity does not fail the scan; the total just keeps its initial value.
  if (dev.ReadCapacity(letter, capacity) == 0) h.totalSectors = Be32(capacity) + 1;
  std::memcpy(record->modelTable, dev.m_ModelTable, sizeof record->modelTable);
  std::snprintf(record->iniPath, sizeof record->iniPath, "%s", iniPath.c_str());
  record->paramFileMissing = 0;
  return 0;
}

}  // namespace trellon::testing
