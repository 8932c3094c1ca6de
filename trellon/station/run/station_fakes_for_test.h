// Test stand-ins for the main dialog and the drive scanner: a view that
// records every slot text and pumps by sleeping on the station clock, a
// scanner over the drives of a simulated rig, and an operator who pulls
// each drive once the station has ejected it, and the station on such a rig.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/profile/profile.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_context.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/run/slot_job.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/run/station_view.h"
#include "trellon/station/scan/drive_scanner_link.h"

namespace trellon::testing {

struct SlotShown {
  std::string text;
  uint32_t textColour = 0;
  uint32_t backColour = 0;
};

class FakeStationView : public IStationView {
 public:
  void SetSlotText(int uiSlot, const std::string& text, uint32_t textColour,
                   uint32_t backColour) override {
    std::lock_guard<std::mutex> lock(m);
    history[uiSlot].push_back({text, textColour, backColour});
  }
  void ShowSlotEdit(int uiSlot) override {
    std::lock_guard<std::mutex> lock(m);
    shownEdits.insert(uiSlot);
  }
  void ResetSlotDisplays() override { ++resets; }
  void EnableStart(bool enable) override { startEnabled = enable; }
  void EnableEject(bool enable) override { ejectEnabled = enable; }
  void EnableRunCommands(bool enable) override { runCommandsEnabled = enable; }
  void EnableParameterChoice(bool enable) override { parameterChoice = enable; }
  bool PumpUntil(const std::function<bool()>& done) override {
    while (!done()) {
      if (quitDuringPump) return false;
      if (onPump) onPump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void PumpFor(uint32_t ms) override {
    plat::Sleep(ms);
    if (onPump) onPump();
  }
  void WaitForArrivals(uint32_t initialMs, uint32_t limitMs, uint32_t quietMs) override {
    arrivalWaits.push_back(limitMs && limitMs < initialMs ? limitMs : initialMs);
    PumpFor(arrivalWaits.back());
  }

  // Every text a slot showed, in order.
  std::vector<SlotShown> History(int uiSlot) {
    std::lock_guard<std::mutex> lock(m);
    return history[uiSlot];
  }
  // The last text that is not the idle "Default".
  SlotShown LastOutcome(int uiSlot) {
    std::lock_guard<std::mutex> lock(m);
    for (auto it = history[uiSlot].rbegin(); it != history[uiSlot].rend(); ++it) {
      if (it->text != "Default") return *it;
    }
    return {};
  }

  std::mutex m;
  std::map<int, std::vector<SlotShown>> history;
  std::set<int> shownEdits;
  std::atomic<int> resets{0};
  std::atomic<bool> startEnabled{true};
  std::atomic<bool> ejectEnabled{true};
  std::atomic<bool> runCommandsEnabled{true};
  std::atomic<bool> parameterChoice{true};
  std::atomic<bool> quitDuringPump{false};
  std::vector<uint32_t> arrivalWaits;
  // Runs whenever the UI thread dispatches (the rig's scheduled plugs).
  std::function<void()> onPump;
};

// The drives of a rig, in the order given, each scanned as the station's
// scan would leave its record; drive i gets UI slot i.
class RigDriveScanner : public IDriveScanner {
 public:
  RigDriveScanner(FlashRig& rig, std::vector<std::string> names)
      : rig_(rig), names_(std::move(names)), parameterFile_(rig.ParamPath()) {}

  int ScanDrives(int qc) override {
    drives.clear();
    scannedNames.clear();
    for (const std::string& name : names_) {
      char letter = rig_.Letter(name);
      if (letter == 0) continue;
      DriveRecord r;
      if (ScanLetter(letter, parameterFile_, &r) != 0) continue;
      r.head.configuredMode = 3;
      r.qcFlag = qc ? 1 : 0;
      r.paramFileMissing = 0;
      r.makeReport = static_cast<uint8_t>(
          plat::GetPrivateProfileInt("Misc", "Make Report", 1, parameterFile_.c_str()) != 0);
      drives.push_back(r);
      scannedNames.push_back(name);
    }
    busy.assign(drives.size() * 2, 0);
    ++scans;
    g_SlotStatusTable().ResetResults();
    if (onScan) onScan(g_SlotStatusTable());
    return static_cast<int>(drives.size());
  }
  std::vector<DriveRecord>& Drives() override { return drives; }
  int32_t* BusySlot(int di) override { return &busy[static_cast<size_t>(di) * 2]; }
  void MapSlots(bool portMapping, uint32_t runStartTime) override {
    mapTimes.push_back(static_cast<uint32_t>(plat::clock().UnixMs() / 1000));
    for (size_t i = 0; i < drives.size(); ++i) {
      drives[i].slotIndex = static_cast<int32_t>(i);
      drives[i].hasSlot = 1;
      drives[i].startTime = runStartTime;
    }
  }
  uint32_t GetFlashSizeMB(uint8_t letter, uint8_t deviceIdByte) override { return 64; }
  int ReadFlashId(int di, uint8_t* reply512) override {
    CSlotDevice dev;
    return dev.GetFlashId(LetterChar(drives[static_cast<size_t>(di)].head.letter), reply512);
  }
  int CountUsbDisks() override { return static_cast<int>(drives.size()); }
  std::string ParameterFile() const override { return parameterFile_; }
  void SetParameterFile(const std::string& path) override { parameterFile_ = path; }
  uint32_t DefaultTotalSlots() const override { return totalSlots; }
  bool DefaultParameterFileMissing() const override { return false; }
  const DriveRecord* WorkRecord() const override { return drives.empty() ? nullptr : &drives[0]; }

  std::vector<DriveRecord> drives;
  std::vector<std::string> scannedNames;
  std::vector<int32_t> busy;
  uint32_t totalSlots = 0;
  int scans = 0;
  // The clock (seconds) at each slot mapping.
  std::vector<uint32_t> mapTimes;
  // The flags the scan and the parameter load raise.
  std::function<void(SlotStatusTable&)> onScan;

 private:
  FlashRig& rig_;
  std::vector<std::string> names_;
  std::string parameterFile_;
};

// Pulls each drive out of the rig once it received START STOP UNIT (or the
// command `pullAfter` picks). It looks only at the commands logged since its
// last look, and pulls each drive on a thread of its own, as many hands
// would: a pull waits for the drive's image to reach the disk, and one drive's
// sync does not hold back the next drive's pull. Leaving waits for every pull.
class RigOperator {
 public:
  using Pick = std::function<bool(const sim::CommandRecord&)>;
  static bool Eject(const sim::CommandRecord& c) { return c.cdb[0] == 0x1B && (c.cdb[4] & 0x02); }
  RigOperator(FlashRig& rig, std::vector<std::string> names, Pick pullAfter = Eject)
      : rig_(rig),
        names_(std::move(names)),
        pullAfter_(std::move(pullAfter)),
        thread_([this] { loop(); }) {}
  ~RigOperator() {
    stop_ = true;
    thread_.join();
    for (std::thread& pull : pulls_) pull.join();
  }
  std::set<std::string> Pulled() {
    std::lock_guard<std::mutex> lock(m_);
    return pulled_;
  }

 private:
  void loop() {
    std::map<std::string, uint64_t> seen;
    while (!stop_) {
      for (const std::string& name : names_) {
        {
          std::lock_guard<std::mutex> lock(m_);
          if (pulled_.count(name)) continue;
        }
        std::shared_ptr<sim::MassStorageDevice> drive = rig_.Rig().Storage(name);
        if (!drive) continue;
        bool ejected = false;
        for (const sim::CommandRecord& c : drive->CommandLogSince(&seen[name])) {
          ejected = ejected || pullAfter_(c);
        }
        if (!ejected) continue;
        // Counted before the pull: the station may see the drive gone (and
        // end its run) while the rig still writes the drive's image out.
        {
          std::lock_guard<std::mutex> lock(m_);
          pulled_.insert(name);
        }
        pulls_.emplace_back([this, name] { rig_.Rig().Unplug(name); });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  FlashRig& rig_;
  std::vector<std::string> names_;
  Pick pullAfter_;
  std::mutex m_;
  std::set<std::string> pulled_;
  std::vector<std::thread> pulls_;  // only the loop's thread adds to it
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The station over drives of a rig, in the order given, with its report
// files and parameter root in the rig's folder, beside the parameter file.
struct RigStation {
  RigStation(FlashRig& rig, std::vector<std::string> names)
      : rig(rig), names(std::move(names)), scanner(rig, this->names), core(&view, &scanner) {
    const std::string folder = std::filesystem::path(rig.ParamPath()).parent_path().string();
    SetUpReportFiles(folder, scanner.ParameterFile());
    core.m_ReportPath = folder;
    core.m_ParamRoot = folder;
  }
  RigStation(const RigStation&) = delete;
  RigStation& operator=(const RigStation&) = delete;

  // One Start while an operator pulls each drive once it got the command
  // `pullAfter` picks; returns when every pull is done, with the drives pulled.
  std::set<std::string> Start(RigOperator::Pick pullAfter = RigOperator::Eject) {
    RigOperator op(rig, names, std::move(pullAfter));
    core.RunStartProcedure();
    return op.Pulled();
  }

  FlashRig& rig;
  std::vector<std::string> names;
  FakeStationView view;
  RigDriveScanner scanner;
  CStationCore core;
};

}  // namespace trellon::testing
