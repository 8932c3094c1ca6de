// A simulated rig of flash drives for the layer's end-to-end tests: one hub
// with drives of chosen catalogue profiles (and rig-file keys of their own),
// its state in a scratch folder, installed as the process's device backend,
// with the station's report, station and parameter files beside it. The
// test owns the fake clock (declared before the rig, so it outlives it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/flashctl/flash_controller.h"
#include "sim/rig/rig.h"
#include "trellon/device/drive_record.h"
#include "trellon/device/test_support.h"

namespace trellon::testing {

struct RigDrive {
  std::string name;     // the device's name in the rig
  std::string profile;  // a catalogue profile
  std::string keys;     // further lines of its rig-file section ("fault_isp = jump:00\n")
};

class FlashRig {
 public:
  explicit FlashRig(const std::vector<RigDrive>& drives);
  ~FlashRig();
  FlashRig(const FlashRig&) = delete;
  FlashRig& operator=(const FlashRig&) = delete;

  // False with the reason in Error() when the rig could not be built.
  bool ok() const { return rig_ != nullptr; }
  const std::string& Error() const { return error_; }
  sim::Rig& Rig() { return *rig_; }

  // The drive letter of a unit of the drive, 0 while it has none.
  char Letter(const std::string& drive, uint8_t lun = 0);
  sim::flashctl::FlashController& Controller(const std::string& drive);
  // The vendor commands (opcode 0x06) the drive received with sub-function `sub`.
  int CountVendor(const std::string& drive, uint8_t sub);
  void ClearLog(const std::string& drive);
  // The operator pulls the drive and plugs it in again.
  void Replug(const std::string& drive);
  // Advances the clock until scheduled plugs ran; false when the drive stays away.
  bool WaitPlugged(const std::string& drive, uint32_t maxMs = 10000);

  // The station's files.
  std::string ReportPath() const { return folder_.File("Report.txt"); }
  std::string StationPath() const { return folder_.File("PC01.txt"); }
  std::string ParamPath() const { return folder_.File("slot.ini"); }
  std::string File(const std::string& name) const { return folder_.File(name); }
  // Writes the slot parameter file.
  void WriteParameters(const std::string& text) const;
  std::string Report() const { return ReadAll(ReportPath()); }

 private:
  ScratchFolder folder_;
  std::shared_ptr<sim::Rig> rig_;
  std::string error_;
};

// The slot parameter text of a production run whose drives get the files of
// `content` (with their VID/PID, names, report and volume label, and the
// quality check's VID/PID), followed by the lines of `extra`.
std::string StationParameters(const std::string& content, const std::string& extra = "");

// What the station's drive scan learns of one letter before a job runs, as
// far as the device layer reads it: INQUIRY texts, the identification page
// (with the INFO overlay of pages without a device descriptor), INFO and RD
// pages, model word and page version, firmware record, modes, LUN flags,
// geometry and capacity, the USB serial text of the page's descriptor.
// 0, or the status of the command that failed; -2 for a drive outside the
// controller family.
int ScanLetter(char letter, const std::string& iniPath, DriveRecord* record);

}  // namespace trellon::testing
