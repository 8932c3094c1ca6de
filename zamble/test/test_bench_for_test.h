// The device test bench on a simulated rig: the vendor test device on a
// high-speed port and one on a full-speed port, the device I/O layer and the
// transfer tests wired to recorders in place of the dialog's controls, and
// message boxes answered and kept. For the tests of this folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/message_box.h"
#include "platform/device/backend.h"
#include "platform/device/handle.h"
#include "platform/topology/namer.h"
#include "platform/topology/usb_model.h"
#include "platform/topology/world_source.h"
#include "platform/usb/usb_link_resolver.h"
#include "platform/usb/vendor_opener.h"
#include "sim/rig/rig.h"
#include "sim/rig/rig_file.h"
#include "sim/rig/sim_backend.h"
#include "sim/storage/temp_folder_for_test.h"
#include "sim/testdev/usb_test_device.h"
#include "zamble/test/device_io.h"
#include "zamble/test/pipe_selection.h"
#include "zamble/test/test_sinks.h"
#include "zamble/test/transfer_tests.h"

namespace zamble::testing {

class LogRecorder : public TestLogSink {
 public:
  void AddLogLine(const std::string& text, int colourFlag) override {
    lines.push_back(text);
    flags.push_back(colourFlag);
  }
  size_t Count(const std::string& text) const {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
  }
  bool Has(const std::string& text) const { return Count(text) > 0; }
  // The lines from the first one equal to `text` on.
  std::vector<std::string> From(const std::string& text) const {
    auto it = std::find(lines.begin(), lines.end(), text);
    return std::vector<std::string>(it, lines.end());
  }

  std::vector<std::string> lines;
  std::vector<int> flags;
};

class ProgressRecorder : public TestProgressSink {
 public:
  void SetRange(int l, int u) override {
    lower = l;
    upper = u;
  }
  void SetPos(int pos) override {
    positions.push_back(pos);
    if (onPos) onPos(pos);
  }

  int lower = -1;
  int upper = -1;
  std::vector<int> positions;
  std::function<void(int)> onPos;
};

class HistogramRecorder : public TestHistogramSink {
 public:
  void SetValue(int value) override { values.push_back(value); }
  std::vector<int> values;
};

// Answers the parameter dialogs with OK (or Cancel) and the given values,
// keeping what they were preset with.
class ScriptedPrompts : public TestPrompts {
 public:
  bool AskBulkRWCount(int& count) override {
    bulkPresets.push_back(count);
    if (!ok) return false;
    count = bulkCount;
    return true;
  }
  bool AskIsoVariables(IsoVariables& v) override {
    isoPresets.push_back(v);
    if (!ok) return false;
    v.transferCount = iso.transferCount;
    v.framesPerTransfer = iso.framesPerTransfer;
    return true;
  }

  bool ok = true;
  int bulkCount = 1;
  IsoVariables iso;
  std::vector<int> bulkPresets;
  std::vector<IsoVariables> isoPresets;
};

// Makes the rig of the rig-file text `text` in `folder`, without its ticker,
// and installs it as the device backend.
inline void InstallRigText(const char* text, const char* fileName, const std::string& folder,
                           std::shared_ptr<sim::Rig>& rig) {
  sim::RigDescription d;
  std::string error;
  ASSERT_TRUE(sim::ParseRigText(text, fileName, d, &error)) << error;
  sim::Rig::Options o;
  o.stateFolder = folder;
  o.ticker = false;
  rig = sim::Rig::Create(d, o, &error);
  ASSERT_TRUE(rig) << error;
  sim::InstallRig(rig);
}

// The pipes of `device` as records, in the order the bus tree holds them.
inline std::vector<PipeRecord> PipeRecordsOf(const plat::topo::UsbDevice& device) {
  std::vector<PipeRecord> records;
  for (const plat::topo::PipeInfo& p : device.pipes) {
    const auto& e = p.endpointDescriptor;
    PipeRecord r;
    r.endpointNumber = e[2] & 0x0Fu;
    r.direction = e[2] >> 7;
    r.transferType = e[3] & 3u;
    r.maxPacketSize = static_cast<uint32_t>(e[4] | (e[5] << 8));
    r.interval = e[6];
    records.push_back(r);
  }
  return records;
}

inline constexpr char kBenchRig[] = R"(
[rig]
name = zamblebench

[controller usb0]
index = 0
enhanced = no
ports = 2

[controller usb1]
index = 1
ports = 4

[device testdev]
kind = testdevice
on = usb1:3
serial = TD0001

[device slowdev]
kind = testdevice
on = usb0:2
pid = 0x7001
serial = TD0002
)";

inline constexpr uint16_t kFastProduct = 0x7000;  // "testdev", high speed
inline constexpr uint16_t kSlowProduct = 0x7001;  // "slowdev", full speed

class TestBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InstallRigText(kBenchRig, "zamblebench.ini", folder_.Path(), rig_));
    plat::usb::RegisterVendorDeviceOpener();
    plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes_.push_back(text);
      return static_cast<int>(plat::kIdOk);
    });
    handles_ = plat::OpenHandleCount();
  }
  void TearDown() override {
    EXPECT_EQ(plat::OpenHandleCount(), handles_) << "a handle was left open";
    plat::SetMessageBoxHandler(nullptr);
    plat::SetOpener("usb-vendor", nullptr);
    plat::usb::SetUsbLinkResolver(nullptr);
    plat::dev::SetBackend(nullptr);
    plat::topo::SetUsbWorldSource(nullptr);
    rig_.reset();
  }

  // The dialog opened on the device with `productId`: its name as the bus
  // tree holds it ("\??\..."), its pipes in the order of the tree's records.
  void UseDevice(uint16_t productId) {
    auto world = rig_->Topology();
    for (size_t i = 0; i < world->devices.size(); ++i) {
      const plat::topo::UsbDevice& device = world->devices[i];
      if (device.ProductId() != productId) continue;
      symbolicName_ = plat::topo::UsbNamer(*world).Device(i).usb.symbolicName;
      io_.SetDeviceName(symbolicName_);
      pipes_.SetPipes(PipeRecordsOf(device));
      pipes_.SetReadWriteFlags(true, true);
      pipes_.SelectPipes(1);
      return;
    }
    FAIL() << "no device with product id " << productId;
  }

  std::shared_ptr<sim::UsbTestDevice> Device(const char* name = "testdev") {
    return rig_->TestDevice(name);
  }

  plat::ScopedFakeClock clock_;
  sim::TempFolder folder_;
  std::shared_ptr<sim::Rig> rig_;
  std::vector<std::string> boxes_;
  size_t handles_ = 0;
  std::string symbolicName_;

  LogRecorder log_;
  ProgressRecorder progress_;
  HistogramRecorder histogram_;
  ScriptedPrompts prompts_;
  DeviceIo io_{log_};
  PipeSelection pipes_;
  TransferTests tests_{io_, pipes_, progress_, histogram_, prompts_};
};

}  // namespace zamble::testing
