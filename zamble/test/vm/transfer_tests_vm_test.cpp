// The device test dialog's transfer tests on a real kernel: the rig's USB
// test device exported over USB/IP and attached through vhci-hcd, reached
// through the linux backend (libusb on usbfs) as on a bench.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/message_box.h"
#include "platform/topology/namer.h"
#include "platform/topology/usb_model.h"
#include "platform/topology/world_source.h"
#include "sim/startup/device_startup.h"
#include "zamble/test/device_io.h"
#include "zamble/test/pipe_selection.h"
#include "zamble/test/test_bench_for_test.h"
#include "zamble/test/transfer_tests.h"

namespace zamble {
namespace {

using testing::HistogramRecorder;
using testing::LogRecorder;
using testing::ProgressRecorder;
using testing::ScriptedPrompts;

constexpr uint16_t kTestVendor = 0x1234;
constexpr uint16_t kTestProduct = 0x7000;

// A substring match, so a caller can leave out whatever surrounds the text it looks for.
bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

// SetUp installs the program backend, finds the test device and points io and pipes at it; each
// test then drives tests and judges the run by the collected log lines and boxes. A fatal failure
// in SetUp skips the test body, but TearDown still runs.
class TransferTestsVm : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim::InstallProgramBackend(&error)) << error;
    // Recording the text and answering OK keeps a message box from waiting for a user. The handler
    // captures this, so TearDown has to remove it before the fixture is destroyed.
    plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return static_cast<int>(plat::kIdOk);
    });
    auto world = plat::topo::CurrentUsbWorld();
    ASSERT_TRUE(world);
    // The first device with both ids is taken, and the return inside the loop is the only
    // successful way out; running off the end reaches FAIL.
    for (size_t i = 0; i < world->devices.size(); ++i) {
      const plat::topo::UsbDevice& device = world->devices[i];
      if (device.VendorId() != kTestVendor || device.ProductId() != kTestProduct) continue;
      std::vector<PipeRecord> records = testing::PipeRecordsOf(device);
      ASSERT_EQ(records.size(), 6u);
      io.SetDeviceName(plat::topo::UsbNamer(*world).Device(i).usb.symbolicName);
      pipes.SetPipes(records);
      pipes.SetReadWriteFlags(true, true);
      pipes.SelectPipes(1);
      return;
    }
    FAIL() << "no test device on the bus";
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const std::string& line : log.lines) std::printf("log: %s\n", line.c_str());
      for (const std::string& box : boxes) std::printf("box: %s\n", box.c_str());
    }
    // The isochronous pipes are closed first, while the backend they were opened under is still
    // installed.
    tests.CloseIsoPipes();
    plat::SetMessageBoxHandler(nullptr);
    sim::ReleaseProgramBackend();
  }

  std::vector<std::string> boxes;
  LogRecorder log;
  ProgressRecorder progress;
  HistogramRecorder histogram;
  ScriptedPrompts prompts;
  DeviceIo io{log};
  PipeSelection pipes;
  // Declared last because its initializer takes members above; members are built in declaration
  // order and destroyed in reverse.
  TransferTests tests{io, pipes, progress, histogram, prompts};
};

TEST_F(TransferTestsVm, ControlBulkAndInterruptTestPasses) {
  prompts.bulkCount = 20;  // 260 interrupt bytes: the report counter wraps
  EXPECT_EQ(tests.RunBulkInterruptTest(), 1);
  EXPECT_EQ(log.lines.back(), "********** congratulations Test 20 times finish *************");
  EXPECT_TRUE(log.Has("01-GetDescriptorTest() passed."));
  EXPECT_FALSE(AnyLineHas(log.lines, "ERROR"));
  // The streamed front() is evaluated only when the expectation fails, so it is never called on an
  // empty vector.
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(TransferTestsVm, BulkReadGetsTheCounterData) {
  prompts.bulkCount = 3;
  tests.RunBulkReadTest();
  EXPECT_FALSE(AnyLineHas(log.lines, "ERROR"));
  EXPECT_EQ(log.lines.back(), " ~~~~~~~~~~ Bulk In Transfer test 3 times finish ~~~~~~~~~~~~");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(TransferTestsVm, IsochronousInAndOutRunTheirTransfers) {
  tests.ResetPatternPositions();
  tests.OpenIsoPipes();
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  prompts.iso = {0, 3, 1};
  tests.StartIsoInTest();
  // The test plays the timer itself. The cap of five ticks turns a transfer that does not go idle
  // into a failed expectation instead of an endless loop.
  for (int i = 0; i < 5 && tests.IsoTestState() != kIsoIdle; ++i) tests.OnTestTimer();
  EXPECT_EQ(tests.IsoTestState(), kIsoIdle);
  EXPECT_FALSE(AnyLineHas(log.lines, "ERROR"));
  EXPECT_TRUE(AnyLineHas(log.lines, "Isochronous In Transfer test 3 times finish"));

  prompts.iso = {0, 2, 2};
  tests.StartIsoOutTest();
  for (int i = 0; i < 4 && tests.IsoTestState() != kIsoIdle; ++i) tests.OnTestTimer();
  // The log still holds the lines of the In run, so this covers both directions.
  EXPECT_FALSE(AnyLineHas(log.lines, "ERROR"));
  EXPECT_TRUE(AnyLineHas(log.lines, "Isochronous OUT Transfer test 2 times finish"));
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
}  // namespace zamble
