// The transfer tests against the rig's test device: the bulk/interrupt test
// over the device's memory, the bulk read, and the isochronous tests moved
// one transfer per timer tick.
#include "zamble/test/transfer_tests.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/base/crt_random.h"
#include "platform/base/format.h"
#include "sim/rig/demo_rig.h"
#include "zamble/test/iso_measure.h"
#include "zamble/test/test_bench_for_test.h"

namespace zamble {
namespace {

using testing::TestBench;
using Lines = std::vector<std::string>;

// What seed 0 draws for one iteration of the bulk/interrupt test.
struct Draw {
  // length is 0..511 and offset is drawn so that offset + length stays below 512.
  uint32_t tag, length, offset;
};

// Repeats the draw order of BulkInterruptIterations and has to change along with it. If memory is
// given, the OUT data is laid into it, later writes over earlier ones, giving the contents the
// device should end up with.
std::vector<Draw> Draws(int iterations, std::array<uint8_t, 512>* memory = nullptr) {
  plat::CrtRandom g(0);
  std::vector<Draw> draws;
  for (int r = 0; r < iterations; ++r) {
    Draw d;
    d.tag = static_cast<uint32_t>(g.Next());
    d.length = static_cast<uint32_t>(g.Next()) % 512;
    d.offset = static_cast<uint32_t>(g.Next()) % (512 - d.length);
    if (r % 2 == 1) {
      for (uint32_t i = 0; i < d.length; ++i) {
        // The byte is drawn even when no memory is asked for; skipping it would shift the tag,
        // length and offset of the iterations that follow.
        uint8_t b = static_cast<uint8_t>(g.Next());
        if (memory) (*memory)[d.offset + i] = b;
      }
    }
    draws.push_back(d);
  }
  return draws;
}

// Finds a part of a line and is case-sensitive: "ERROR" matches the failure lines of the stages,
// but not the single word "Error" of the descriptor test.
bool AnyLineHas(const Lines& lines, const std::string& part) {
  for (const std::string& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

// Tests of this fixture start with the high-speed device in use.
class BulkInterrupt : public TestBench {
 protected:
  void SetUp() override {
    TestBench::SetUp();
    UseDevice(testing::kFastProduct);
  }
};

TEST_F(BulkInterrupt, PassesOnAGoodDeviceAndLeavesTheDrawnDataInItsMemory) {
  // 20 iterations read 260 interrupt bytes: the counter wraps from 255 to 0.
  prompts_.bulkCount = 20;
  // The second run on the same object shows that nothing is carried over: generator, mirror and
  // interrupt counter restart, so both runs draw the same data.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    log_.lines.clear();
    progress_.positions.clear();
    EXPECT_EQ(tests_.RunBulkInterruptTest(), 1);
    EXPECT_EQ(log_.lines.back(), "********** congratulations Test 20 times finish *************");
    EXPECT_TRUE(log_.Has(" Compare Device Desciptor.... "));
    EXPECT_TRUE(log_.Has("OK"));
    EXPECT_TRUE(log_.Has("01-GetDescriptorTest() passed."));
    EXPECT_FALSE(AnyLineHas(log_.lines, "ERROR"));
    EXPECT_EQ(progress_.lower, 0);
    EXPECT_EQ(progress_.upper, 20);
    ASSERT_EQ(progress_.positions.size(), 20u);
    EXPECT_EQ(progress_.positions.back(), 20);
    // Seed 0 every run: the device memory holds the same data after each.
    std::array<uint8_t, 512> expected{};
    // Memory is rebuilt from the draws alone, independently of the mirror inside the tested class.
    const std::vector<Draw> draws = Draws(20, &expected);
    EXPECT_EQ(Device()->Memory(), expected);
    // DataOffset keeps the offset of the last iteration.
    EXPECT_EQ(tests_.DataOffset(), draws.back().offset);
    for (const Draw& d : draws) EXPECT_LE(d.offset + d.length, 512u);
  }
  // The dialog was offered 100 both times, so the 20 entered in the first run is not remembered.
  EXPECT_EQ(prompts_.bulkPresets, (std::vector<int>{100, 100}));
  // Two runs of 20 iterations send one command wrapper each: 40.
  EXPECT_EQ(Device()->GetCounters().commandBlocks, 40u);
  EXPECT_EQ(Device()->GetCounters().badCommandBlocks, 0u);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(BulkInterrupt, AZeroLengthIterationSendsTheWrapperAndReadsTheStatus) {
  // Seed 0 first draws a length of 0 in iteration 2166.
  const std::vector<Draw> draws = Draws(2167);
  ASSERT_EQ(draws.back().length, 0u);
  // Makes sure that the last iteration is the first with length 0; if the generator changed, this
  // would fail before the run could test something else.
  for (size_t r = 0; r + 1 < draws.size(); ++r) ASSERT_NE(draws[r].length, 0u) << r;
  prompts_.bulkCount = 2167;
  EXPECT_EQ(tests_.RunBulkInterruptTest(), 1);
  // The wrapper of the empty iteration is counted too, although no data stage follows it.
  EXPECT_EQ(Device()->GetCounters().commandBlocks, 2167u);
  EXPECT_EQ(Device()->GetCounters().badCommandBlocks, 0u);
  EXPECT_FALSE(AnyLineHas(log_.lines, "ERROR"));
}

TEST_F(BulkInterrupt, ACancelledCountDialogRunsNothing) {
  prompts_.ok = false;
  EXPECT_EQ(tests_.RunBulkInterruptTest(), 0);
  EXPECT_TRUE(log_.lines.empty());
  // SetRange would have stored a count of at least 1, so -1 shows that it was not called.
  EXPECT_EQ(progress_.upper, -1);
  EXPECT_EQ(Device()->GetCounters().commandBlocks, 0u);
}

TEST_F(BulkInterrupt, AnotherDeviceDescriptorFailsTheDescriptorTestAndTheRunGoesOn) {
  ExpectedDevice other;
  // One bit apart from the device's 0x7000, so the comparison fails at byte 10, the low byte of
  // the product id.
  other.idProduct = 0x7001;
  tests_.SetExpectedDevice(other);
  prompts_.bulkCount = 2;
  // The iterations run, but the run has failed and is not congratulated.
  EXPECT_EQ(tests_.RunBulkInterruptTest(), 0);
  // Both iterations completed despite the failed descriptor test.
  EXPECT_EQ(progress_.positions, (std::vector<int>{1, 2}));
  EXPECT_FALSE(log_.Has("********** congratulations Test 2 times finish *************"));
  EXPECT_EQ(log_.lines.back(),
            "********** Test 2 times finish, descriptor test failed *************");
  const Lines head(log_.From(" Compare Device Desciptor.... "));
  // Guards the iterator arithmetic below, which takes the first four lines.
  ASSERT_GE(head.size(), 4u);
  EXPECT_EQ(Lines(head.begin(), head.begin() + 4),
            (Lines{" Compare Device Desciptor.... ", "Error",
                   " ******************* ERROR *********************",
                   "01-GetDescriptorTest() failed."}));
}

// Ties two sources of the same data together: the defaults in ExpectedDevice and the device
// described in the demo rig. Changing one without the other fails here.
TEST(ExpectedDeviceTest, TheDemoRigsTestDeviceSendsWhatTheDefaultsExpect) {
  sim::TempFolder folder;
  sim::Rig::Options o;
  o.stateFolder = folder.Path();
  o.ticker = false;
  std::string error;
  std::shared_ptr<sim::Rig> rig = sim::Rig::Create(sim::DemoRigDescription(), o, &error);
  ASSERT_TRUE(rig) << error;
  const ExpectedDevice defaults;
  int found = 0;
  const std::shared_ptr<const plat::topo::UsbWorld> world = rig->Topology();
  for (const plat::topo::UsbDevice& d : world->devices) {
    if (d.ProductId() != defaults.idProduct) continue;
    ++found;
    EXPECT_EQ(d.deviceDescriptor, ExpectedDeviceDescriptor(defaults));
  }
  // Without this count the loop would pass silently if no device had the default product id.
  EXPECT_EQ(found, 1);
}

TEST_F(BulkInterrupt, AWeakMemoryCellIsReportedAsAMismatch) {
  const Draw first = Draws(1)[0];
  // With more than two bytes the middle cell has good neighbours on both sides: for a length of 3
  // it is the second byte.
  ASSERT_GT(first.length, 2u);
  const uint32_t cell = first.offset + first.length / 2;
  // Iteration 0 reads while the mirror is all zero, so the cell is expected to be 0x0 and is
  // reported as 0x5a.
  Device()->SetWeakMemoryCell(cell, 0x5A);
  prompts_.bulkCount = 10;
  EXPECT_EQ(tests_.RunBulkInterruptTest(), 0);
  // Comparing the entire rest of the log shows that the start offset appears once, that one byte
  // differed and that nothing ran afterwards.
  const Lines tail(log_.From(plat::Format(" VirtMemoryIndex = %x", first.offset)));
  EXPECT_EQ(tail,
            (Lines{plat::Format(" VirtMemoryIndex = %x", first.offset),
                   plat::Format(" Error (Index = %x), expect = 0x0", cell), ", actual = 0x5a. ",
                   " ********** Compare Bulk In data ERROR *****************"}));
  EXPECT_TRUE(progress_.positions.empty());
  EXPECT_FALSE(log_.Has("********** congratulations Test 10 times finish *************"));
}

TEST_F(BulkInterrupt, AShortInterruptReportIsComparedOverStaleBytes) {
  // Endpoint 0x83 is the interrupt IN pipe; 10 of the 13 report bytes arrive.
  Device()->LimitInTransfers(0x83, 10);
  prompts_.bulkCount = 3;
  EXPECT_EQ(tests_.RunBulkInterruptTest(), 0);
  Lines expected;
  // Bytes 10 to 12 are still zero from the construction of the object, while the counter expects
  // 0xa, 0xb and 0xc. All three are logged before the run stops.
  for (int i = 10; i < 13; ++i) {
    expected.push_back(plat::Format(" Error (Index = %x), expect = 0x%x", i, i));
    expected.push_back(", actual = 0x0. ");
    expected.push_back(" ********** Compare Interrupt Received data ERROR *********************");
  }
  EXPECT_EQ(log_.From(expected[0]), expected);
}

// The test device behind a link whose bulk IN data stages end at once with
// a short packet (the device's data is taken and dropped); the status
// wrappers come through as the device sends them.
class EmptyDataStageLink : public plat::usb::UsbDeviceLink {
 public:
  explicit EmptyDataStageLink(std::shared_ptr<plat::usb::UsbDeviceLink> device)
      : device_(std::move(device)) {}
  plat::usb::TransferResult Control(const plat::usb::SetupPacket& setup, uint8_t* data,
                                    uint32_t timeoutMs) override {
    return device_->Control(setup, data, timeoutMs);
  }
  plat::usb::TransferResult Transfer(uint8_t endpoint, uint8_t* data, uint32_t length,
                                     uint32_t timeoutMs) override {
    // Data and status share endpoint 0x81 and are told apart by length alone: a request of
    // kCswSize (13) bytes is passed on, so a data stage of exactly 13 bytes would be too.
    if (endpoint != 0x81 || length == kCswSize) {
      return device_->Transfer(endpoint, data, length, timeoutMs);
    }
    std::vector<uint8_t> dropped(length);
    // The device really performs the read, so it moves on to its status stage; the caller sees the
    // device's own status but a count of 0 bytes.
    return {device_->Transfer(endpoint, dropped.data(), length, timeoutMs).status, 0};
  }
  plat::usb::UsbStatus SetConfiguration(uint8_t value) override {
    return device_->SetConfiguration(value);
  }
  plat::usb::UsbStatus ResetDevice() override { return device_->ResetDevice(); }
  plat::usb::UsbStatus ResetPipe(uint8_t endpoint) override { return device_->ResetPipe(endpoint); }
  plat::usb::UsbStatus DeviceDescriptor(std::vector<uint8_t>& out) override {
    return device_->DeviceDescriptor(out);
  }
  plat::usb::UsbStatus ConfigDescriptor(std::vector<uint8_t>& out) override {
    return device_->ConfigDescriptor(out);
  }

 private:
  std::shared_ptr<plat::usb::UsbDeviceLink> device_;
};

TEST_F(BulkInterrupt, ADataStageShorterThanAskedFailsTheRun) {
  // Iteration 0 reads from a memory that is still all zero, as the mirror
  // is: bytes that never came must not pass as equal.
  ASSERT_GT(Draws(1)[0].length, 0u);
  std::shared_ptr<sim::UsbTestDevice> device = Device();
  // The resolver is replaced before the run, so the pipes opened by the run get the wrapped link.
  // The lambda holds a shared pointer, which keeps the device alive as long as it is installed.
  plat::usb::SetUsbLinkResolver([device](const plat::usb::UsbDeviceName&, uint32_t*) {
    return std::make_shared<EmptyDataStageLink>(device->OpenLink());
  });
  prompts_.bulkCount = 4;
  EXPECT_EQ(tests_.RunBulkInterruptTest(), 0);
  // Control transfers pass through the link unchanged, so the failure below belongs to the data
  // stage alone.
  EXPECT_TRUE(log_.Has("01-GetDescriptorTest() passed."));
  EXPECT_EQ(Lines(log_.lines.end() - 3, log_.lines.end()),
            (Lines{"  TransferCount = 0 ", " ************ Bulk IN ERROR *********************",
                   " Bulk_IN got incorrect response or data, exit"}));
  // The run ended inside iteration 0, before its first progress step.
  EXPECT_TRUE(progress_.positions.empty());
}

TEST_F(BulkInterrupt, ADeviceThatGoesAwayEndsTheRunWithTheMessageOfItsStage) {
  // Both lengths must be non-zero: an iteration without a data stage makes one request fewer and
  // would shift the cases below.
  const std::vector<Draw> draws = Draws(2);
  ASSERT_GT(draws[0].length, 0u);
  ASSERT_GT(draws[1].length, 0u);
  // Opening the three pipes resets them (three requests), then the
  // descriptor test's control transfer; each iteration reads the report,
  // sends the wrapper, moves the data and reads the status.
  struct Case {
    // Number of requests the device serves before it vanishes; the next one fails.
    int64_t answered;
    Lines last;
  };
  // Requests 1 to 3 are the resets and 4 the descriptor. Iteration 0 takes 5 report, 6 wrapper, 7
  // data IN and 8 status; iteration 1 takes 9 report, 10 wrapper and 11 data OUT. With 10
  // answered, the OUT data is what fails.
  const Case cases[] = {
      {3,
       {" ************* Read Interrupt test ERROR ******************",
        " Interrupt_IN got incorrect response or data, exit"}},
      {4,
       {" ************* Read Interrupt test ERROR ******************",
        " Interrupt_IN got incorrect response or data, exit"}},
      {5, {" **************Send CBW ERROR *********************", " Bulk_OUT got \"STALL\", exit"}},
      {6,
       {"  TransferCount = 0 ", " ************ Bulk IN ERROR *********************",
        " Bulk_IN got incorrect response or data, exit"}},
      {7,
       {" ********** Bulk In CSW ERROR *********************",
        " Bulk_IN got incorrect response or data, exit"}},
      {10,
       {"  TransferCount = 1 ", " *********** Bulk OUT ERROR *********************",
        " Bulk_OUT got \"STALL\", exit"}},
  };
  prompts_.bulkCount = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answered);
    // The previous case left the device unplugged, so it is plugged in again before the next one.
    ASSERT_TRUE(rig_->IsPlugged("testdev") || rig_->Plug("testdev"));
    log_.lines.clear();
    Device()->VanishAfter(c.answered);
    EXPECT_EQ(tests_.RunBulkInterruptTest(), 0);
    EXPECT_FALSE(rig_->IsPlugged("testdev"));
    ASSERT_GE(log_.lines.size(), c.last.size());
    EXPECT_EQ(Lines(log_.lines.end() - static_cast<long>(c.last.size()), log_.lines.end()), c.last);
    // With three requests answered the descriptor request itself fails; in the other cases it is
    // served.
    EXPECT_EQ(log_.Has("01-GetDescriptorTest() failed."), c.answered == 3);
  }
}

TEST_F(BulkInterrupt, AnUnpluggedDeviceEndsTheRunAfterTheIterationsDone) {
  prompts_.bulkCount = 10;
  // The device goes away from within the third progress step, between two iterations, so the
  // report of the fourth is the first read to fail.
  progress_.onPos = [this](int pos) {
    if (pos == 3) rig_->Unplug("testdev");
  };
  EXPECT_EQ(tests_.RunBulkInterruptTest(), 0);
  EXPECT_EQ(progress_.positions, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Lines(log_.lines.end() - 2, log_.lines.end()),
            (Lines{" ************* Read Interrupt test ERROR ******************",
                   " Interrupt_IN got incorrect response or data, exit"}));
}

// No device is chosen here, since the tests pick the speed or unplug the device themselves.
class BulkRead : public TestBench {};

TEST_F(BulkRead, CountedDataPassesEveryIterationAtBothSpeeds) {
  for (uint16_t product : {testing::kFastProduct, testing::kSlowProduct}) {
    SCOPED_TRACE(product);
    UseDevice(product);
    log_.lines.clear();
    progress_.positions.clear();
    prompts_.bulkPresets.clear();
    prompts_.bulkCount = 3;
    // The clock keeps running over both rounds, so the sleep is measured as a difference.
    const uint64_t slept = clock_->TotalSleptMs();
    tests_.RunBulkReadTest();
    EXPECT_EQ(prompts_.bulkPresets, std::vector<int>{1});
    // An exact match of two lines: any failed read or wrong counter would have added more.
    EXPECT_EQ(log_.lines, (Lines{" ~~~~~~~~~~ Bulk In Transfer test 3 times start ~~~~~~~~~~~",
                                 " ~~~~~~~~~~ Bulk In Transfer test 3 times finish ~~~~~~~~~~~~"}));
    EXPECT_EQ(progress_.lower, 0);
    EXPECT_EQ(progress_.upper, 100);
    // Percentages of 1, 2 and 3 reads out of 3, cut to whole numbers.
    EXPECT_EQ(progress_.positions, (std::vector<int>{33, 66, 100}));
    // The wait before the pipe is opened is 700 ms.
    EXPECT_GE(clock_->TotalSleptMs() - slept, 700u);
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(BulkRead, AShortReadIsComparedOverZeroBytes) {
  UseDevice(testing::kFastProduct);
  Device()->LimitInTransfers(0x81, 2048);  // half of 8 x 512
  prompts_.bulkCount = 1;
  tests_.RunBulkReadTest();
  EXPECT_FALSE(AnyLineHas(log_.lines, "Read Bulk test ERROR"));
  // Words 0 to 511 arrive and match; 512 to 1023 stay zero and each give one error.
  EXPECT_EQ(log_.Count(" ********** Compare Bulk Received data ERROR *********************"), 512u);
  ASSERT_GE(log_.lines.size(), 3u);
  EXPECT_EQ(log_.lines[1], " Error (Index = 200), expect = 0x200");
  EXPECT_EQ(log_.lines[2], ", actual = 0x0. ");
}

TEST_F(BulkRead, FailedReadsAreLoggedAndTheTestGoesOn) {
  UseDevice(testing::kFastProduct);
  prompts_.bulkCount = 3;
  progress_.onPos = [this](int pos) {
    // 33 is the position after the first of three reads, so reads 1 and 2 find no device.
    if (pos == 33) rig_->Unplug("testdev");
  };
  tests_.RunBulkReadTest();
  // Each failed read is logged once; its empty buffer is not compared.
  EXPECT_EQ(log_.lines, (Lines{" ~~~~~~~~~~ Bulk In Transfer test 3 times start ~~~~~~~~~~~",
                               " ************* Read Bulk test ERROR ****************** 1 length=0",
                               " ************* Read Bulk test ERROR ****************** 2 length=0",
                               " ~~~~~~~~~~ Bulk In Transfer test 3 times finish ~~~~~~~~~~~~"}));
  // Failed reads move the progress on as well.
  EXPECT_EQ(progress_.positions, (std::vector<int>{33, 66, 100}));
  EXPECT_TRUE(boxes_.empty());  // the handle was open: it closes
}

TEST_F(BulkRead, APipeThatDoesNotOpenIsShownAndCannotBeClosed) {
  UseDevice(testing::kFastProduct);
  // Unplugged after its pipes were selected: the position is still known, so opening is tried and
  // fails.
  ASSERT_TRUE(rig_->Unplug("testdev"));
  prompts_.bulkCount = 1;
  tests_.RunBulkReadTest();
  // The invalid handle gives two messages, one from the opening and one from the closing at the
  // end.
  EXPECT_EQ(boxes_, (Lines{"******** Create Bulk IN Path ERROR ********* ",
                           " ********* Can't Close Bulk pipe ************** "}));
  EXPECT_TRUE(log_.Has(" ************* Read Bulk test ERROR ****************** 0 length=0"));
}

class Isochronous : public TestBench {
 protected:
  // Pipes are closed before the base tears down the bench. Tests that closed them already may get
  // message boxes here, which are no longer checked.
  void TearDown() override {
    tests_.CloseIsoPipes();
    TestBench::TearDown();
  }
  // Opens the dialog's isochronous pipes on the device, as the dialog does.
  void Open(uint16_t product) {
    // The device must be in use before OpenIsoPipes looks up its pipe positions. Resetting the
    // pattern makes both streams start at byte 0.
    UseDevice(product);
    tests_.ResetPatternPositions();
    tests_.OpenIsoPipes();
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) tests_.OnTestTimer();
  }
};

TEST_F(Isochronous, InMovesOneTransferPerTickAndEndsOnTheTickAfterTheLast) {
  Open(testing::kFastProduct);
  EXPECT_TRUE(boxes_.empty());
  prompts_.iso = {0, 3, 1};
  tests_.StartIsoInTest();
  ASSERT_EQ(prompts_.isoPresets.size(), 1u);
  EXPECT_EQ(prompts_.isoPresets[0].maxPacketSize, 1024u);
  EXPECT_EQ(prompts_.isoPresets[0].transferCount, 1u);
  EXPECT_EQ(prompts_.isoPresets[0].framesPerTransfer, 1u);
  EXPECT_EQ(tests_.IsoTestState(), kIsoInRunning);
  EXPECT_EQ(log_.lines,
            Lines{" ~~~~~~~~~~ Isochronous In Transfer test 3 times start ~~~~~~~~~~~"});
  // Two of three transfers are done, so the test is still running.
  Ticks(2);
  EXPECT_EQ(tests_.IsoTestState(), kIsoInRunning);
  Ticks(1);
  EXPECT_EQ(tests_.IsoTestState(), kIsoFinished);
  EXPECT_EQ(log_.lines.back(),
            " ~~~~~~~~~~ Isochronous In Transfer test 3 times finish ~~~~~~~~~~~~");
  EXPECT_EQ(progress_.positions, (std::vector<int>{33, 66, 100}));
  // One frame per transfer: the value is always 1.
  EXPECT_EQ(histogram_.values, (std::vector<int>{1, 1, 1}));
  // The fourth tick moves no data: it goes from finished to idle and adds the closing value 1.
  Ticks(1);
  EXPECT_EQ(tests_.IsoTestState(), kIsoIdle);
  EXPECT_EQ(histogram_.values, (std::vector<int>{1, 1, 1, 1}));
  // Idle ticks add neither histogram values nor bytes.
  Ticks(3);
  EXPECT_EQ(histogram_.values.size(), 4u);
  // One frame is 8 packets of 1024 bytes, so each of the three transfers reads 8192 bytes.
  EXPECT_EQ(Device()->GetCounters().isoInBytes, 3u * 8192u);

  // The pattern goes on where the last test left it.
  prompts_.iso = {0, 2, 1};
  // The first test consumed 24576 bytes, so this one starts at pattern position 24576 % 255 = 96
  // and must still match the device's stream.
  tests_.StartIsoInTest();
  // Two transfers and the tick that returns to idle.
  Ticks(3);
  EXPECT_FALSE(AnyLineHas(log_.lines, "ERROR"));
  EXPECT_EQ(tests_.IsoTestState(), kIsoIdle);
}

TEST_F(Isochronous, OutSendsThePatternTheDeviceExpects) {
  Open(testing::kFastProduct);
  prompts_.iso = {0, 2, 2};
  tests_.StartIsoOutTest();
  EXPECT_EQ(prompts_.isoPresets.at(0).maxPacketSize, 1024u);
  EXPECT_EQ(tests_.IsoTestState(), kIsoOutRunning);
  EXPECT_TRUE(log_.lines.empty());  // no start line for OUT
  Ticks(2);
  EXPECT_EQ(log_.lines,
            Lines{" ~~~~~~~~~~ Isochronous OUT Transfer test 2 times finish ~~~~~~~~~~~~"});
  const auto counters = Device()->GetCounters();
  // Two frames of 8 x 1024 bytes make 16384 bytes per transfer.
  EXPECT_EQ(counters.isoOutBytes, 2u * 16384u);
  // The second transfer starts at pattern position 16384 % 255 = 64; starting again at 0 would be
  // counted as mismatches.
  EXPECT_EQ(counters.isoOutMismatches, 0u);
  EXPECT_EQ(tests_.IsoTestState(), kIsoFinished);
}

TEST_F(Isochronous, HistogramValueFromTheTimeOfOneTransfer) {
  // One packet per frame at full speed, eight per frame at high speed; a
  // transfer of f frames thus takes 8 f ms at full and f ms at high speed.
  struct Case {
    uint16_t product;
    uint32_t frames;
    int value;
  };
  // Transfers shorter than 450 ms give 1, the bottom of the chart, so 50 frames at full speed do
  // not rise above a single frame.
  const Case cases[] = {
      {testing::kSlowProduct, 1, 1},    {testing::kSlowProduct, 50, 1},     // 400 ms
      {testing::kSlowProduct, 100, 84},                                     // 800 ms
      {testing::kFastProduct, 1, 1},    {testing::kFastProduct, 500, 100},  // 500 ms
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    Open(c.product);
    histogram_.values.clear();
    prompts_.iso = {0, 1, c.frames};
    tests_.StartIsoInTest();
    Ticks(1);
    EXPECT_EQ(histogram_.values, std::vector<int>{c.value});
    EXPECT_FALSE(AnyLineHas(log_.lines, "ERROR"));
    // Closing in each round lets the next case open the pipes of another product without a handle
    // left over.
    tests_.CloseIsoPipes();
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Isochronous, ATransferAcrossTheTurnOfAnHourIsTimedLikeAnyOther) {
  Open(testing::kSlowProduct);
  // 100 frames at full speed take 800 ms, the same transfer that gives 84 in the test above.
  prompts_.iso = {0, 1, 100};
  tests_.StartIsoInTest();
  // Start the 800 ms transfer 400 ms before the hour turns.
  const plat::LocalTime now = plat::GetLocalTime();
  const uint64_t intoHour = (static_cast<uint64_t>(now.minute) * 60 + now.second) * 1000 +
                            static_cast<uint64_t>(now.milliseconds);
  // The second hour keeps the unsigned subtraction from going below zero when less than 400 ms of
  // the hour are left. At 1000000 ms into the hour the clock moves 2599600 ms, to 3599600, which
  // is 400 ms before the turn.
  clock_->Advance((3600000 + 3600000 - intoHour - 400) % 3600000);
  // Confirms that the transfer really starts in the old hour; 800 ms later it ends in the new one.
  ASSERT_EQ(plat::GetLocalTime().minute, 59);
  Ticks(1);
  EXPECT_EQ(histogram_.values, std::vector<int>{84});
}

TEST_F(Isochronous, PipesThatDidNotOpenFailOnEveryTick) {
  UseDevice(testing::kFastProduct);
  // The pipe positions were found before the unplugging, so both openings are attempted and both
  // fail.
  ASSERT_TRUE(rig_->Unplug("testdev"));
  tests_.OpenIsoPipes();
  EXPECT_EQ(boxes_, (Lines{"******** Create ISO IN Path ERROR ********* ",
                           "******** Create ISO OUT Path ERROR ********* "}));
  prompts_.iso = {0, 2, 1};
  tests_.StartIsoInTest();
  // Drops the start line, so the log begins with the first tick.
  log_.lines.clear();
  Ticks(2);
  // One tick gives three lines: the system error, the read error with the transfer index and
  // length, and the comparison, as a buffer of zeros differs from the pattern from its second byte
  // on.
  const Lines perTick0 = {
      " * ReadFile Error * The handle is invalid.\r\n",
      " ************* Read Iso test ERROR ****************** 0 length=0",
      " ********** Compare Isochronous Received data ERROR *********************length= 0",
  };
  ASSERT_GE(log_.lines.size(), 3u);
  EXPECT_EQ(Lines(log_.lines.begin(), log_.lines.begin() + 3), perTick0);
  EXPECT_TRUE(log_.Has(" ************* Read Iso test ERROR ****************** 1 length=0"));
  // Failed transfers count towards the total, so two ticks finish a test of two.
  EXPECT_EQ(tests_.IsoTestState(), kIsoFinished);
  // Separates the messages of the opening from those of the closing.
  boxes_.clear();
  tests_.CloseIsoPipes();
  EXPECT_EQ(boxes_, (Lines{" ********* Can't Close isochronous pipe ************** ",
                           " ********* Can't Close isochronous pipe ************** "}));
}

TEST_F(Isochronous, CountsBeyondTheSignedRangeAreLoggedAsEntered) {
  Open(testing::kFastProduct);
  // Above 2147483647, the largest signed 32-bit value: printed as signed, the count would appear
  // negative.
  prompts_.iso = {0, 3000000000u, 1};
  tests_.StartIsoInTest();
  EXPECT_EQ(log_.lines,
            Lines{" ~~~~~~~~~~ Isochronous In Transfer test 3000000000 times start ~~~~~~~~~~~"});
  ASSERT_TRUE(rig_->Unplug("testdev"));
  Ticks(1);
  EXPECT_TRUE(log_.Has(" ************* Read Iso test ERROR ****************** 0 length=0"));
  // One transfer of three billion is far below one percent and is cut to 0.
  EXPECT_EQ(progress_.positions, std::vector<int>{0});
  // Ends the test early; its remaining transfers would need about three billion ticks.
  tests_.CloseIsoPipes();
}

TEST_F(Isochronous, ClosingThePipesEndsARunningTest) {
  Open(testing::kFastProduct);
  prompts_.iso = {0, 5, 1};
  tests_.StartIsoInTest();
  // One of five transfers has moved when the pipes are closed.
  Ticks(1);
  tests_.CloseIsoPipes();
  EXPECT_EQ(tests_.IsoTestState(), kIsoIdle);
  EXPECT_TRUE(boxes_.empty());
  // The next opening's timer moves nothing of the old test.
  Open(testing::kFastProduct);
  log_.lines.clear();
  histogram_.values.clear();
  // The state is idle after the closing, and opening the pipes does not start a test.
  Ticks(3);
  EXPECT_TRUE(log_.lines.empty());
  EXPECT_TRUE(histogram_.values.empty());
  // Still the 8192 bytes of the single tick before the closing.
  EXPECT_EQ(Device()->GetCounters().isoInBytes, 8192u);
  tests_.CloseIsoPipes();
}

TEST_F(Isochronous, ADeviceThatGoesAwayFailsTheRemainingTransfers) {
  Open(testing::kFastProduct);
  prompts_.iso = {0, 3, 1};
  tests_.StartIsoOutTest();
  Ticks(1);
  ASSERT_TRUE(rig_->Unplug("testdev"));
  Ticks(2);
  // The handle was opened while the device was present, so the error is the missing device and not
  // an invalid handle as in the test where opening failed.
  EXPECT_EQ(log_.Count(" * WriteFile Error * The device is not connected.\r\n"), 2u);
  // The number in this line is the total of 3 transfers, so both failed writes log the same text.
  EXPECT_EQ(log_.Count(" ************* Write Iso test ERROR 3 length = 0******************"), 2u);
  EXPECT_EQ(log_.lines.back(),
            " ~~~~~~~~~~ Isochronous OUT Transfer test 3 times finish ~~~~~~~~~~~~");
  // Failed writes are timed and charted like the good one.
  EXPECT_EQ(histogram_.values.size(), 3u);
}

TEST(IsoMeasure, TransferSizeAndHistogramValue) {
  // Eight packets per frame: 1024 x 8 x 1 = 8192.
  EXPECT_EQ(IsoTransferSize(1024, 1), 8192u);
  // The low 11 bits of 0x1400 give 1024 and bits 11 and 12 give 2 additional packets, so a
  // microframe carries 3 x 1024 bytes and a frame 24576.
  EXPECT_EQ(IsoTransferSize(0x1400, 1), 1024u * 3 * 8);  // high bandwidth 2: three per microframe
  EXPECT_EQ(IsoTransferSize(512, 2), 8192u);
  EXPECT_EQ(IsoTransferSize(1023, 100), 818400u);
  struct Case {
    uint32_t frames;
    int64_t elapsed;
    int value;
  };
  // The values stay within 1..100. The last case has a frame count beyond the signed 32-bit range
  // and must end at the top, not at the bottom.
  const Case cases[] = {
      {1, 1000, 1},                 // (1 - 1) / d is 0: clamped to 1
      {2, 449, 1},                  // below 450 ms: the bottom of the chart
      {2, 0, 1},    {2, 450, 100},  // d 0 counts as 0.0001
      {2, 550, 3},  {4, 500, 18},  {100, 800, 84}, {4000000000u, 451, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    EXPECT_EQ(IsoHistogramValue(c.frames, c.elapsed), c.value);
  }
}

TEST(BulkOnlyWrappers, PackAndUnpackLittleEndian) {
  Cbw cbw;
  cbw.u32CBWTag = 0x01020304;
  // 0x1FF does not fit in one byte, so the packed FF 01 00 00 shows the byte order.
  cbw.u32CBWDataTransferLength = 0x1FF;
  cbw.u8CBWFlags = 0x80;
  for (size_t i = 0; i < 16; ++i) cbw.u8CBWCB[i] = static_cast<uint8_t>(0x20 + i);
  // The first two command bytes carry the offset 0x0134 low byte first, as the bulk test sends it.
  cbw.u8CBWCB[0] = 0x34;
  cbw.u8CBWCB[1] = 0x01;
  const auto b = PackCbw(cbw);
  // Signature, tag and length take 4 bytes each, then come flags, LUN and command length; the
  // command block starts at byte 15. The signature was not set above, so it comes from the
  // defaults of Cbw.
  const std::array<uint8_t, 16> head = {0x55, 0x53, 0x42, 0x43, 0x04, 0x03, 0x02, 0x01,
                                        0xFF, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x34};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
  EXPECT_EQ(b[16], 0x01);
  EXPECT_EQ(b[17], 0x22);
  // Byte 15 + 15 = 30 is the last command byte, 0x20 + 15.
  EXPECT_EQ(b[30], 0x2F);
  // Tag 7, residue 2 and status 1 all differ, so fields read from the wrong place would be
  // noticed.
  const uint8_t csw[13] = {0x55, 0x53, 0x42, 0x53, 7, 0, 0, 0, 2, 0, 0, 0, 1};
  const Csw c = UnpackCsw(csw);
  EXPECT_EQ(c.u32CSWSignature, kCswSignature);
  EXPECT_EQ(c.u32CSWTag, 7u);
  EXPECT_EQ(c.u32CSWDataResidue, 2u);
  EXPECT_EQ(c.u8CSWStatus, 1);
}

}  // namespace
}  // namespace zamble
