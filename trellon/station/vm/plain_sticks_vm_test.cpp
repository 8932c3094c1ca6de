// The station on plain sticks of the VM (no controller of the family behind
// them), through the linux backend and a real kernel: the scan reaches each
// stick's INQUIRY and leaves it out, the slot mapping gives the sticks on the
// hub the slots of their ports, and a test job on a plain stick fails its
// slot with the code of its failure instead of hanging.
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
#include <set>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/device/backend.h"
#include "platform/linux/linux_backend.h"
#include "platform/linux/vm/vm_layout.h"
#include "platform/registry/device_keys.h"
#include "platform/topology/world_source.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/node_opener.h"
#include "trellon/device/drive_identity.h"
#include "trellon/device/error_code_table.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/files/test_info_list.h"
#include "trellon/station/run/slot_job.h"
#include "trellon/station/run/station_view.h"
#include "trellon/station/scan/drive_scanner.h"
#include "trellon/station/scan/slot_mapping.h"
#include "trellon/station/vm/vm_backend.h"
#include "trellon/station/vm/vm_station_view.h"

namespace trellon {
namespace {

namespace fsys = std::filesystem;

class PlainSticksVm : public ::testing::Test {
 protected:
  void SetUp() override {
    layout = plat::lnx::vm::ReadLayout();
    ASSERT_TRUE(layout.ok) << "VM_LAYOUT names no layout";
    folder = fsys::temp_directory_path() / "vm-station";
    fsys::remove_all(folder);
    fsys::create_directories(folder);
    backend = testing::InstallVmBackend(folder);
    RegisterStationStrings();
    plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return static_cast<int>(plat::kIdOk);
    });
    for (const plat::lnx::vm::LayoutStick& s : layout.sticks) {
      for (char l = 'A'; l <= 'Z'; ++l) {
        plat::lnx::UsbDisk d;
        if (backend->DiskOf(l, d) && plat::lnx::vm::AtPort(d.usbPort, s.port)) letters[s.port] = l;
      }
    }
  }
  void TearDown() override {
    plat::SetMessageBoxHandler({});
    g_SlotStatusTable().Initialize();
    testing::RemoveVmBackend(backend);
  }
  // A record as the scan leaves one for a drive on `letter`.
  static DriveRecord RecordOf(char letter) {
    DriveRecord r;
    r.head.letter = static_cast<uint8_t>(letter - 'A');
    r.head.secondLunLetter = kNoLetter;
    r.letterChar = letter;
    r.primary = 1;
    return r;
  }

  plat::lnx::vm::Layout layout;
  fsys::path folder;
  std::shared_ptr<plat::lnx::LinuxBackend> backend;
  std::map<std::string, char> letters;  // layout port -> letter
  std::vector<std::string> boxes;
};

TEST_F(PlainSticksVm, TheScanAsksEachStickAndLeavesThePlainOnesOut) {
  CDriveScanner scanner;
  for (const auto& [port, letter] : letters) {
    DriveRecord r;
    // The mounted-device value, the storage query and the INQUIRY through
    // SG_IO all answered: the stick is not of the family (1), no failure.
    EXPECT_EQ(scanner.DiscoverDrives(&r, "", 0, letter - 'A'), 1) << port;
  }
  EXPECT_EQ(scanner.DiscoverDrives(nullptr, "", 0, 'Z' - 'A'), kDiscoverAbsent);
  EXPECT_TRUE(boxes.empty());
}

// The station walks the USB 2.0 root hubs: sticks on the enhanced
// controller's root ports get the slots of their ports; QEMU's hub is a
// full-speed one on a companion controller, so its sticks are not mapped and
// keep the slots of their order, moved where they would collide.
TEST_F(PlainSticksVm, PortMappingGivesTheRootPortSticksTheSlotsOfTheirPorts) {
  std::vector<DriveRecord> vd;
  std::vector<std::string> ports;
  for (const plat::lnx::vm::LayoutStick& s : layout.sticks) {
    if (!s.removable || letters.count(s.port) == 0) continue;
    vd.push_back(RecordOf(letters[s.port]));
    ports.push_back(s.port);
  }
  ASSERT_GE(vd.size(), 4u);
  std::string param = (folder / "MP.ini").string();
  std::ofstream(param) << "[Misc]\nMake Report = 1\n";
  CSlotMapping mapping;
  mapping.MapSlots(vd, true, 1234, param);
  std::set<int> slots;
  int mapped = 0;
  for (size_t i = 0; i < vd.size(); ++i) {
    SCOPED_TRACE(ports[i]);
    EXPECT_TRUE(HasDisplaySlot(vd[i]));
    EXPECT_EQ(vd[i].startTime, 1234u);
    EXPECT_TRUE(slots.insert(vd[i].slotIndex).second) << "slot taken twice";
    bool onRoot = ports[i].find('.') == std::string::npos;
    EXPECT_EQ(vd[i].slotMapped, onRoot ? 1 : 0);
    if (!onRoot) continue;
    ++mapped;
    // One root hub with drives, six ports: blocks of 4 * 2 slots, the port's
    // own slot in it.
    EXPECT_EQ(vd[i].slotIndex, std::stoi(ports[i]) - 1);
  }
  EXPECT_GE(mapped, 4);
}

// Writes a USB device's "authorized" attribute: 0 lets go of it as a pull
// of the stick would, 1 takes it back.
void Authorize(const std::string& usbPort, bool on) {
  std::ofstream("/sys/bus/usb/devices/" + usbPort + "/authorized") << (on ? "1" : "0");
}

TEST_F(PlainSticksVm, ATestJobOnAPlainStickFailsItsSlotWithItsCode) {
  ASSERT_TRUE(letters.count("5"));
  plat::lnx::UsbDisk disk;
  ASSERT_TRUE(backend->DiskOf(letters["5"], disk));
  std::string param = (folder / "MP.ini").string();
  std::ofstream(param) << "[Misc]\nMake Report = 1\n";
  SetUpReportFiles(folder.string(), param);
  g_SlotStatusTable().logFolder = folder.string();
  testing::VmStationView view(5);
  plat::CriticalSection cs;
  TestInfoList list;
  int qc = 0;
  std::atomic<int> adel{0};
  int32_t busy[2] = {};
  DriveRecord record = RecordOf(letters["5"]);
  record.hasSlot = 1;
  record.slotIndex = 4;
  record.startTime = static_cast<uint32_t>(plat::clock().UnixMs() / 1000);
  SlotJobContext context{&view, &qc, &cs, &list, &adel, 0};
  auto* job = new CSlotJob(kJobTest, context, &record, 0, &busy[0]);
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread runner([&] {
    job->Run(nullptr);
    done.set_value();
  });
  auto shown = [&] {
    std::lock_guard<std::mutex> lock(view.m);
    for (const auto& [text, back] : view.history[4]) {
      if (back == colour::kRed) return true;
    }
    return false;
  };
  // The failed stick waits in its slot until the operator pulls it.
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!shown() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(shown()) << "the slot never showed the failure";
  EXPECT_NE(finished.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  Authorize(disk.usbPort, false);
  bool ended = finished.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  Authorize(disk.usbPort, true);
  std::system("udevadm settle --timeout=60");
  if (!ended) {
    ADD_FAILURE() << "the job on a plain stick did not end once the stick was pulled";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  runner.join();
  EXPECT_NE(record.error, 0);
  std::vector<testing::Shown> h = view.history[4];
  ASSERT_GE(h.size(), 2u);
  const int code = CErrorCodeTable().GetErrorCode(record.error);
  EXPECT_EQ(h[0].back, colour::kRed);
  EXPECT_NE(h[0].text.find(plat::Format("Drive: %c", letters["5"])), std::string::npos)
      << h[0].text;
  EXPECT_NE(h[0].text.find(plat::Format("%02X %02X", code >> 8, code & 0xFF)), std::string::npos)
      << h[0].text;
  // Once pulled, the slot is free again.
  EXPECT_EQ(h.back().text, "Default");
  EXPECT_EQ(h.back().back, colour::kWhite);
}

}  // namespace
}  // namespace trellon
