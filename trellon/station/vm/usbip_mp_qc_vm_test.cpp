// The station's production and quality check on the rig's flash drives,
// exported over USB/IP by the host's sim-usbip-server and attached through
// vhci-hcd: the start procedure runs through usb-storage and SG_IO with the
// linux backend. The server pulls a drive a short while after its eject; an
// operator stand-in plugs a drive back (attaches it again) when it left the
// bus before its slot showed an outcome, as it does on the mode switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/message_box.h"
#include "platform/device/backend.h"
#include "platform/linux/linux_backend.h"
#include "platform/linux/sysfs_disks.h"
#include "platform/registry/device_keys.h"
#include "platform/topology/world_source.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/node_opener.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/flash_parts_for_test.h"
#include "trellon/device/station_context.h"
#include "trellon/station/files/result_counters.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/run/station_view.h"
#include "trellon/station/scan/drive_scanner.h"
#include "trellon/station/scan/station_scanner.h"
#include "trellon/station/vm/vm_backend.h"
#include "trellon/station/vm/vm_station_view.h"

namespace trellon {
namespace {

namespace fsys = std::filesystem;

using testing::Shown;

class RecordingView : public testing::VmStationView {
 public:
  RecordingView() : VmStationView(20) {}
  void SetSlotText(int uiSlot, const std::string& text, uint32_t textColour,
                   uint32_t back) override {
    VmStationView::SetSlotText(uiSlot, text, textColour, back);
    // The run's progress in the job's log.
    std::string oneLine = text;
    std::replace(oneLine.begin(), oneLine.end(), '\r', ' ');
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    std::fprintf(stderr, "slot %d (%06x): %s\n", uiSlot, back, oneLine.c_str());
  }
  // The last text of a slot that is not the idle "Default".
  Shown Outcome(int uiSlot) {
    std::lock_guard<std::mutex> lock(m);
    for (auto it = history[uiSlot].rbegin(); it != history[uiSlot].rend(); ++it) {
      if (it->text != "Default") return *it;
    }
    return {};
  }
  // Slots that showed a green or red outcome.
  int Outcomes() {
    std::lock_guard<std::mutex> lock(m);
    int n = 0;
    for (const auto& [slot, h] : history) {
      n += std::any_of(h.begin(), h.end(), [](const Shown& s) {
        return s.back == colour::kGreen || s.back == colour::kRed;
      });
    }
    return n;
  }
};

const char kReplugPrompt[] =
    "Replug devices and make sure all drives shown, then click 'OK' to go on.";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

int Usbip(const std::string& args) {
  std::string cmd = "timeout 30 usbip --tcp-port " + Env("USBIP_PORT") + " " + args;
  return std::system(cmd.c_str());
}

// The rig's flash drives by their bus id on the server ("1-1.1").
std::vector<std::string> DriveBusIds() {
  std::vector<std::string> out;
  std::istringstream in(Env("USBIP_BUSIDS"));
  for (std::string b; in >> b;) {
    if (b.rfind("1-1.", 0) == 0) out.push_back(b);
  }
  return out;
}

// The vhci ports that hold a server's device now, by its bus id on the
// server, from `usbip port`: a "Port NN:" line, then the device's
// "... -> usbip://HOST:PORT/BUSID" line.
std::map<std::string, int> VhciPorts() {
  std::map<std::string, int> out;
  FILE* p = ::popen("timeout 10 usbip port 2> /dev/null", "r");
  if (!p) return out;
  char line[512];
  int port = -1;
  while (std::fgets(line, sizeof line, p)) {
    std::string l = line;
    while (!l.empty() && (l.back() == '\n' || l.back() == ' ')) l.pop_back();
    if (l.rfind("Port ", 0) == 0) {
      port = std::atoi(l.c_str() + 5);
      continue;
    }
    size_t at = l.find("usbip://");
    if (at == std::string::npos || port < 0) continue;
    out[l.substr(l.rfind('/') + 1)] = port;
  }
  ::pclose(p);
  return out;
}

// Plugs drives back: every drive that is not attached is attached again,
// once it was away `awayMs` (so the station sees it leave), unless it is
// held out.
class OperatorStandIn {
 public:
  explicit OperatorStandIn(std::vector<std::string> busids)
      : busids_(std::move(busids)), thread_([this] { Loop(); }) {}
  ~OperatorStandIn() {
    stop_ = true;
    thread_.join();
  }
  void HoldOut(const std::string& busid) {
    std::lock_guard<std::mutex> lock(m_);
    held_.insert(busid);
  }

 private:
  void Loop() {
    std::map<std::string, uint64_t> awaySince;
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::set<std::string> attached = Attached();
      uint64_t now = plat::clock().TickMs();
      for (const std::string& b : busids_) {
        {
          std::lock_guard<std::mutex> lock(m_);
          if (held_.count(b)) continue;
        }
        if (attached.count(b)) {
          awaySince.erase(b);
          continue;
        }
        auto [it, fresh] = awaySince.emplace(b, now);
        if (now - it->second < 2000) continue;
        if (Usbip("attach -r 10.0.2.2 -b " + b + " > /dev/null 2>&1") == 0) awaySince.erase(b);
      }
    }
  }
  static std::set<std::string> Attached() {
    std::set<std::string> out;
    for (const auto& [busid, port] : VhciPorts()) out.insert(busid);
    return out;
  }

  std::vector<std::string> busids_;
  std::mutex m_;
  std::set<std::string> held_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The station's scanner, telling the job's log what each scan found.
class ScannerWithTrace : public CStationScanner {
 public:
  using CStationScanner::CStationScanner;
  int ScanDrives(int qc) override {
    int n = CStationScanner::ScanDrives(qc);
    std::fprintf(stderr, "scan (qc %d): %d drives\n", qc, n);
    return n;
  }
};

// The station over the attached drives, with its reports and parameter root
// in the test's folder.
struct VmStation {
  VmStation(const fsys::path& folder, const std::string& param)
      : link(scanner), core(&view, &link) {
    scanner.paramFilePath = param;
    SetUpReportFiles(folder.string(), param);
    core.m_ReportPath = folder.string();
    core.m_ParamRoot = folder.string();
  }

  RecordingView view;
  CDriveScanner scanner;
  ScannerWithTrace link;
  CStationCore core;
};

class UsbipMpQcVm : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fsys::temp_directory_path() / "vm-mpqc";
    fsys::remove_all(folder);
    fsys::create_directories(folder / "content");
    std::ofstream(folder / "content" / "readme.txt") << "Welcome to the drive.\n";
    backend = testing::InstallVmBackend(folder);
    RegisterStationStrings();
    ASSERT_TRUE(testing::FlashPartTablesLoaded());
    SetStationNames("PC01", "LINE");
    plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      std::lock_guard<std::mutex> lock(boxMutex);
      std::fprintf(stderr, "message box: %s\n", text.c_str());
      boxes.push_back(text);
      return static_cast<int>(plat::kIdOk);
    });
    param = (folder / "MP.ini").string();
    std::ofstream(param) << "[Customize Info]\nUSB VID = 4660\nUSB PID = 22136\n"
                            "String Manufacturer Name = ACME\nString Product Name = FlashStick\n"
                            "[Misc]\nMake Report = 1\nSource Folder = "
                         << (folder / "content").string()
                         << "\nVolume Label = PRODUCT\n"
                            "[Extra]\nMode = 3\n"
                            "[QC]\nUSB VID = 4660\nUSB PID = 22136\n";
    busids = DriveBusIds();
    ASSERT_GE(busids.size(), 4u);
  }
  void TearDown() override {
    plat::SetMessageBoxHandler({});
    g_SlotStatusTable().Initialize();
    SetStationNames("", "");
    testing::RemoveVmBackend(backend);
  }

  // The USB/IP drives (on vhci-hcd) the kernel lists now with a medium.
  static std::vector<plat::lnx::UsbDisk> Drives() {
    std::vector<plat::lnx::UsbDisk> out;
    for (const plat::lnx::UsbDisk& d : plat::lnx::ScanUsbDisks("/sys", "/dev")) {
      std::error_code ec;
      fsys::path real = fsys::canonical("/sys/block/" + d.name, ec);
      if (!ec && d.mediaPresent && real.string().find("vhci_hcd") != std::string::npos) {
        out.push_back(d);
      }
    }
    return out;
  }
  // Waits (bounded) until `n` drives are there.
  bool WaitForDrives(size_t n) {
    for (int i = 0; i < 600; ++i) {
      if (Drives().size() >= n) {
        std::system("udevadm settle --timeout=60");
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  // One Start, on its own thread, with a watchdog: a run that does not end
  // in `limit` fails the test program at once.
  void RunStart(CStationCore& core, std::chrono::minutes limit) {
    std::fprintf(stderr, "start with %zu drives\n", Drives().size());
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread runner([&] {
      core.RunStartProcedure();
      done.set_value();
    });
    if (finished.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "the Start did not end in " << limit.count() << " minutes";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    runner.join();
  }

  fsys::path folder;
  std::string param;
  std::vector<std::string> busids;
  std::shared_ptr<plat::lnx::LinuxBackend> backend;
  std::mutex boxMutex;
  std::vector<std::string> boxes;
};

TEST_F(UsbipMpQcVm, ProductionThenQualityCheckPassEveryDrive) {
  OperatorStandIn standIn(busids);
  ASSERT_TRUE(WaitForDrives(busids.size()));
  VmStation station(folder, param);
  RunStart(station.core, std::chrono::minutes(6));
  // The replug prompt after the preformat is the only message of a good run.
  for (const std::string& box : boxes) EXPECT_EQ(box, kReplugPrompt);
  const size_t n = busids.size();
  for (size_t slot = 0; slot < n; ++slot) {
    Shown s = station.view.Outcome(static_cast<int>(slot));
    EXPECT_EQ(s.back, colour::kGreen) << slot << ": " << s.text;
  }
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Good"), static_cast<int>(n));

  // The produced drives, plugged back by the stand-in.
  ASSERT_TRUE(WaitForDrives(n));
  std::set<std::string> serials;
  for (const plat::lnx::UsbDisk& d : Drives()) {
    SCOPED_TRACE(d.name);
    EXPECT_FALSE(d.serial.empty());
    EXPECT_TRUE(serials.insert(d.serial).second) << "serial " << d.serial << " twice";
    std::string fsck = "fsck.fat -n " + d.volumeNode;
    EXPECT_EQ(std::system(fsck.c_str()), 0) << fsck;
  }
  EXPECT_EQ(serials.size(), n);

  RecordingView qcView;
  CStationCore qc(&qcView, &station.link);
  qc.m_ReportPath = folder.string();
  qc.m_ParamRoot = folder.string();
  qc.m_QcChoice = 1;
  RunStart(qc, std::chrono::minutes(4));
  for (size_t slot = 0; slot < n; ++slot) {
    Shown s = qcView.Outcome(static_cast<int>(slot));
    EXPECT_EQ(s.back, colour::kGreen) << slot << ": " << s.text;
  }
  EXPECT_EQ(ReadCardCounter(QcResultFilePath(), "Good"), static_cast<int>(n));
  ASSERT_TRUE(WaitForDrives(n));
}

TEST_F(UsbipMpQcVm, ADriveDetachedInProductionFailsItsSlot) {
  OperatorStandIn standIn(busids);
  ASSERT_TRUE(WaitForDrives(busids.size()));
  const std::string victim = busids.back();
  VmStation station(folder, param);
  std::atomic<bool> detached{false};
  std::thread pull([&] {
    // In the middle of the run: once a slot showed its test form.
    for (int i = 0; i < 3000 && station.view.Outcomes() == 0; ++i) {
      {
        std::lock_guard<std::mutex> lock(station.view.m);
        bool testing = false;
        for (const auto& [slot, h] : station.view.history) {
          for (const Shown& s : h) testing = testing || s.text.find("testing") != std::string::npos;
        }
        if (testing) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    standIn.HoldOut(victim);
    std::map<std::string, int> ports = VhciPorts();
    auto at = ports.find(victim);
    if (at != ports.end()) detached = Usbip("detach -p " + std::to_string(at->second)) == 0;
    std::fprintf(stderr, "detached %s: %d\n", victim.c_str(), detached.load());
  });
  RunStart(station.core, std::chrono::minutes(6));
  pull.join();
  ASSERT_TRUE(detached);
  int red = 0, green = 0;
  for (size_t slot = 0; slot < busids.size(); ++slot) {
    Shown s = station.view.Outcome(static_cast<int>(slot));
    if (s.back == colour::kRed) {
      // The failed slot shows its error code.
      EXPECT_TRUE(std::regex_search(s.text, std::regex("\n[0-9A-F]{2} [0-9A-F]{2}$"))) << s.text;
    }
    red += s.back == colour::kRed;
    green += s.back == colour::kGreen;
  }
  EXPECT_EQ(red, 1);
  EXPECT_EQ(green, static_cast<int>(busids.size()) - 1);
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Good"), static_cast<int>(busids.size()) - 1);
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 1);
  EXPECT_EQ(Usbip("attach -r 10.0.2.2 -b " + victim), 0);
}

}  // namespace
}  // namespace trellon
