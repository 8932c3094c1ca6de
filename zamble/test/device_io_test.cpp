// The device I/O layer on the rig's test device: each vendor control with the
// log lines it prints, the pipe handle table, and the printouts.
#include "zamble/test/device_io.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/usb/vendor_ioctl.h"
#include "zamble/test/descriptor_names.h"
#include "zamble/test/test_bench_for_test.h"

namespace zamble {
namespace {

using testing::TestBench;
using Lines = std::vector<std::string>;

// Test fixture for the cases that need a device. The members used below without a declaration,
// such as io_, log_, boxes_ and rig_, are inherited from TestBench. gtest builds a new fixture
// object for each test, so a test clears log_.lines itself when it runs several commands and wants
// to compare them one at a time.
class DeviceIoTest : public TestBench {
 protected:
  // gtest calls just the most derived SetUp, so the base version has to be called by hand.
  void SetUp() override {
    TestBench::SetUp();
    UseDevice(testing::kFastProduct);
  }
  // The line a successful device open puts in the log. It is built from the current device name at
  // the moment of the call, so a test that changes the name would get a different text.
  std::string Opened() const { return "DeviceName = (" + io_.DeviceName() + ")\n"; }
};

TEST_F(DeviceIoTest, TheDeviceNameOpensAsTheWin32Path) {
  ASSERT_EQ(symbolicName_.substr(0, 4), "\\??\\");
  EXPECT_EQ(io_.DeviceName().substr(0, 4), "\\\\?\\");
  EXPECT_EQ(io_.DeviceName().substr(4), symbolicName_.substr(4));
  // 300 characters are cut to 255. This comes last because it replaces the name the device opens
  // under.
  io_.SetDeviceName(std::string(300, 'x'));
  EXPECT_EQ(io_.DeviceName().size(), kDeviceNameMax);
}

TEST_F(DeviceIoTest, GetDeviceDescriptorDumpsAndPrintsTheDescriptor) {
  io_.GetDeviceDescriptor();
  // The whole log is compared, so an added, missing or reordered line fails. The 18 bytes dump as
  // a row of 16 and a row of 2. Words are little-endian: bytes 34 12 print as idVendor 0x1234,
  // decimal 4660, and 00 70 as idProduct 0x7000, decimal 28672.
  const Lines expected = {
      Opened(),
      "DEVICE request complete, success = 1 nBytes = 18\n",
      "\n****** BEGIN DUMP LEN decimal 18, 0x12\n",
      "12 01 00 02 00 00 00 40 34 12 00 70 00 01 01 02 ",
      "03 01 ",
      "\n@@@@@ END DUMP LEN decimal 18, 0x12\n",
      "\n===================\nUSB_DEVICE_DESCRIPTOR\n",
      "bLength = 0x12, decimal 18\n",
      "bDescriptorType = 0x1 ( USB_DEVICE_DESCRIPTOR_TYPE )\n",
      "bcdUSB = 0x200 \n",
      "bDeviceClass = 0x0, decimal 0\n",
      "bDeviceSubClass = 0x0, decimal 0\n",
      "bDeviceProtocol = 0x0, decimal 0\n",
      "bMaxPacketSize0 = 0x40, decimal 64\n",
      "idVendor = 0x1234, decimal 4660\n",
      "idProduct = 0x7000, decimal 28672\n",
      "bcdDevice = 0x100, decimal 256\n",
      "iManufacturer = 0x1, decimal 1\n",
      "iProduct = 0x2, decimal 2\n",
      "iSerialNumber = 0x3, decimal 3\n",
      "bNumConfigurations = 0x1, decimal 1\n",
  };
  EXPECT_EQ(log_.lines, expected);
  EXPECT_EQ(log_.flags, std::vector<int>(expected.size(), 1));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DeviceIoTest, ADeviceThatDoesNotOpenIsReportedAndNothingIsSent) {
  ASSERT_TRUE(rig_->Unplug("testdev"));
  io_.GetDeviceDescriptor();
  EXPECT_EQ(boxes_, Lines{"Failed to access this Device"});
  // The 2 is the Win32 error for a file that is not found. The first line comes from the failed
  // open, the second from the descriptor command that gave up because of it.
  const Lines expected = {"Failed to open (" + io_.DeviceName() + ") = 2", "DEV not open"};
  EXPECT_EQ(log_.lines, expected);

  log_.lines.clear();
  io_.GetConfigDescriptor();
  EXPECT_EQ(log_.lines, expected);
  log_.lines.clear();
  io_.reset_dev();  // the open has reported it
  // Unlike the descriptor commands, the reset adds no "DEV not open" line of its own, so the
  // open's line stands alone.
  EXPECT_EQ(log_.lines, Lines{expected[0]});
  // The boxes are not cleared between the commands, so three means one for each failed open.
  EXPECT_EQ(boxes_.size(), 3u);
}

// The expected 60 bytes are 9 for the configuration, 9 for the interface and 6 times 7 for the
// endpoints, which is also the 0x3C in the dumped wTotalLength.
TEST_F(DeviceIoTest, GetConfigDescriptorWalksTheInterfaceAndItsSixEndpoints) {
  io_.GetConfigDescriptor();
  ASSERT_GE(log_.lines.size(), 2u);
  EXPECT_EQ(log_.lines[1], "CONFIG request complete, success = 1 nBytes = 60\n");
  EXPECT_EQ(log_.lines[2], "\n****** BEGIN DUMP LEN decimal 60, 0x3c\n");
  EXPECT_EQ(log_.lines[3], "09 02 3C 00 01 01 00 80 32 09 04 00 00 06 FF 00 ");
  const Lines config(log_.From("\n===================\nUSB_CONFIGURATION_DESCRIPTOR\n"));
  // Twenty lines cover 9 for the configuration, 10 for the interface and the first endpoint
  // heading. Clamping to the real size turns a log that is too short into a failed comparison
  // instead of an iterator past the end.
  const Lines head(config.begin(), config.begin() + std::min<size_t>(config.size(), 20));
  const Lines expected = {
      "\n===================\nUSB_CONFIGURATION_DESCRIPTOR\n",
      "bLength = 0x9, decimal 9\n",
      "bDescriptorType = 0x2 ( USB_CONFIGURATION_DESCRIPTOR_TYPE )\n",
      "wTotalLength = 0x3c, decimal 60\n",
      "bNumInterfaces = 0x1, decimal 1\n",
      "bConfigurationValue = 0x1, decimal 1\n",
      "iConfiguration = 0x0, decimal 0\n",
      "bmAttributes = 0x80 ( USB_CONFIG_BUS_POWERED )\n",
      "MaxPower = 0x32, decimal 50\n",
      "\n-----------------------------\nUSB_INTERFACE_DESCRIPTOR #0\n",
      "bLength = 0x9\n",
      "bDescriptorType = 0x4 ( USB_INTERFACE_DESCRIPTOR_TYPE )\n",
      "bInterfaceNumber = 0x0\n",
      "bAlternateSetting = 0x0\n",
      "bNumEndpoints = 0x6\n",
      "bInterfaceClass = 0xff\n",
      "bInterfaceSubClass = 0x0\n",
      "bInterfaceProtocol = 0x0\n",
      "bInterface = 0x0\n",
      "------------------------------\nUSB_ENDPOINT_DESCRIPTOR for Pipe00\n",
  };
  EXPECT_EQ(head, expected);
  const Lines endpoint5(
      log_.From("------------------------------\nUSB_ENDPOINT_DESCRIPTOR for Pipe05\n"));
  const Lines last = {
      "------------------------------\nUSB_ENDPOINT_DESCRIPTOR for Pipe05\n",
      "bLength = 0x7\n",
      "bDescriptorType = 0x5 ( USB_ENDPOINT_DESCRIPTOR_TYPE )\n",
      "bEndpointAddress= 0x6 ( OUTPUT )\n",
      "bmAttributes= 0x1 ( USB_ENDPOINT_TYPE_ISOCHRONOUS )\n",
      "wMaxPacketSize= 0x400, decimal 1024\n",
      "bInterval = 0x1, decimal 1\n",
  };
  // This part is compared without trimming, so output following the sixth endpoint would fail the
  // test too.
  EXPECT_EQ(endpoint5, last);
  // Bit 7 of the endpoint address gives the direction: 0x81 has it set and is an input, 0x06 above
  // has it clear and is an output.
  EXPECT_TRUE(log_.Has("bEndpointAddress= 0x81 ( INPUT )\n"));
  EXPECT_TRUE(log_.Has("bmAttributes= 0x3 ( USB_ENDPOINT_TYPE_INTERRUPT )\n"));
}

TEST_F(DeviceIoTest, ResetDeviceAndResetEndpointLogTheirRequest) {
  io_.reset_dev();
  EXPECT_EQ(log_.lines,
            (Lines{Opened(), "reset_dev : request complete, success = 1 nBytes = 0\n"}));
  // The device's own counter shows that the request arrived, which the log line alone would not
  // prove.
  EXPECT_EQ(Device()->GetCounters().deviceResets, 1u);

  log_.lines.clear();
  io_.ResetPipe("PIPE00");
  // A pipe reset logs its result under the same "reset_dev" prefix as a device reset. The two are
  // told apart by the lines of the open before it.
  EXPECT_EQ(log_.lines, (Lines{"DeviceFile = (PIPE00)\n", "Opened successfully.\n",
                               "reset_dev : request complete, success = 1 nBytes = 0\n"}));

  // The device drops off in the middle of the reset.
  log_.lines.clear();
  // With 0 the very next request already finds the device gone, yet the open before it still
  // succeeds, so the log has the opening line followed by the failure.
  Device()->VanishAfter(0);
  io_.reset_dev();
  EXPECT_EQ(log_.lines,
            (Lines{Opened(), "reset_dev : request complete, Failure = 0 nBytes = 0\n"}));

  // Plugged again, it drops off in the pipe reset after the open's own.
  ASSERT_TRUE(rig_->Plug("testdev"));
  log_.lines.clear();
  // Opening a pipe issues a reset of its own, which uses up the one request allowed here. The
  // failure then falls on the explicit reset, after "Opened successfully." has been logged.
  Device()->VanishAfter(1);
  io_.ResetPipe("PIPE04");
  EXPECT_EQ(log_.lines, (Lines{"DeviceFile = (PIPE04)\n", "Opened successfully.\n",
                               "reset_dev : request complete, Failure = 0 nBytes = 0\n"}));
}

TEST_F(DeviceIoTest, ResetEndpointOnAPipeTheDeviceLacksOnlyLogsTheFailedOpen) {
  // The device has six endpoints, PIPE00 to PIPE05, so PIPE06 is the first name that cannot open.
  // No reset line follows, since the command ends with the failed open.
  io_.ResetPipe("PIPE06");
  EXPECT_EQ(log_.lines, (Lines{"DeviceFile = (PIPE06)\n",
                               "ERROR : Failed to open (" + io_.DeviceName() + "\\PIPE06) = 2"}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DeviceIoTest, ControlTransfersGoThroughTheDeviceEntryOfTheTable) {
  // A count of 0 opens the device into entry 10 and no pipes. The control transfers below use that
  // entry, so this must come first, and the closing call takes the same count.
  ASSERT_TRUE(io_.OpenAllPipes(0));
  // The firmware's loopback request keeps what it was sent.
  uint8_t sent[5] = {1, 2, 3, 4, 5};
  // Bit 7 of the request type is the direction: 0x40 sends the vendor request's data to the device
  // and 0xC0 reads it back.
  EXPECT_TRUE(io_.SendControlTransfer(0x40, 0x01, 0, 0, sizeof sent, sent));
  uint8_t back[5] = {};
  EXPECT_TRUE(io_.SendControlTransfer(0xC0, 0x01, 0, 0, sizeof back, back));
  EXPECT_EQ(std::vector<uint8_t>(back, back + 5), std::vector<uint8_t>(sent, sent + 5));
  // wLength 0: the setup packet alone, nothing copied back.
  uint8_t untouched = 0xAB;
  EXPECT_TRUE(io_.SendControlTransfer(0x00, 9, 1, 0, 0, &untouched));  // SET_CONFIGURATION 1
  EXPECT_EQ(untouched, 0xAB);
  // wLength is taken as its low 16 bits: 0x10012 asks for 18 bytes.
  uint8_t descriptor[18] = {};
  // The value 0x0100 asks for descriptor type 1, index 0. The length 0x10012 keeps its low half,
  // 0x12 or 18, which is exactly the buffer's size; the full value would run far past it.
  EXPECT_TRUE(io_.SendControlTransfer(0x80, 6, 0x0100, 0, 0x10012, descriptor));
  EXPECT_EQ(descriptor[0], 18);
  // Checking the first and the last byte shows that all 18 arrived.
  EXPECT_EQ(descriptor[17], 1);
  // A refused request fails.
  uint8_t nothing[2] = {};
  EXPECT_FALSE(io_.SendControlTransfer(0xC0, 0x77, 0, 0, 2, nothing));
  EXPECT_TRUE(io_.CloseAllPipes(0));
  EXPECT_TRUE(log_.Has(Opened()));
}

TEST_F(DeviceIoTest, TestPipesOpenIntoTheirEntriesAndClose) {
  // The positions serve both as table entries and as the numbers in the pipe names, so position 2
  // is PIPE02 and is read through entry 2.
  EXPECT_TRUE(io_.OpenTestPipes(0, 1, 2));
  EXPECT_EQ(log_.lines, (Lines{Opened(), "DeviceFile = (PIPE00)\n", "Opened successfully.\n",
                               "DeviceFile = (PIPE01)\n", "Opened successfully.\n",
                               "DeviceFile = (PIPE02)\n", "Opened successfully.\n"}));
  uint8_t report[13] = {};
  uint32_t done = 0;
  EXPECT_TRUE(io_.ReadPipe(2, report, sizeof report, &done));
  EXPECT_EQ(done, 13u);
  // The interrupt data counts upwards from byte to byte. The first 13 bytes end in 12, so the next
  // report must begin with 13, which is what later shows that the refused calls consumed nothing.
  EXPECT_EQ(report[12], 12);
  // A zero length or a missing buffer fails without I/O.
  EXPECT_FALSE(io_.ReadPipe(2, report, 0));
  EXPECT_FALSE(io_.ReadPipe(2, nullptr, 13));
  EXPECT_FALSE(io_.WritePipe(1, report, 0));
  EXPECT_TRUE(io_.ReadPipe(2, report, sizeof report, &done));
  EXPECT_EQ(report[0], 13);  // nothing was read in between
  EXPECT_TRUE(io_.CloseTestPipes());
  // A closed entry goes back to the invalid handle value. That is what lets the second close skip
  // it and still return true.
  EXPECT_EQ(io_.PipeHandle(kDeviceHandleEntry), plat::kInvalidHandleValue);
  EXPECT_TRUE(io_.CloseTestPipes());  // nothing left to close twice

  // A pipe that does not open stops the rest; what opened is closed.
  log_.lines.clear();
  // The device and PIPE00 are open by the time PIPE07 fails, and PIPE02 is not tried. The caller
  // still has to close the pipes after a false result to release those two.
  EXPECT_FALSE(io_.OpenTestPipes(0, 7, 2));
  EXPECT_EQ(log_.lines.back(), "ERROR : Failed to open (" + io_.DeviceName() + "\\PIPE07) = 2");
  EXPECT_FALSE(log_.Has("DeviceFile = (PIPE02)\n"));
  EXPECT_TRUE(io_.CloseTestPipes());
}

TEST_F(DeviceIoTest, ClosingTheTestPipesGoesOnPastAFailedClose) {
  ASSERT_TRUE(io_.OpenTestPipes(0, 1, 2));
  // The device's and one pipe's handles were closed behind the table's back.
  ASSERT_TRUE(plat::CloseHandle(io_.PipeHandle(kDeviceHandleEntry)));
  ASSERT_TRUE(plat::CloseHandle(io_.PipeHandle(1)));
  log_.lines.clear();
  // One failed close makes the result false but does not end the loop: both failures are logged,
  // and the two good handles are closed as well.
  EXPECT_FALSE(io_.CloseTestPipes());
  EXPECT_EQ(log_.lines, (Lines{" ********* Can't Close device ************** ",
                               " ********* Can't Close pipe (PIPE01) ************** "}));
  // Even entries whose close failed are invalidated, so a later call does not try the stale
  // handles again and returns true.
  for (int entry : {0, 1, 2, kDeviceHandleEntry}) {
    EXPECT_EQ(io_.PipeHandle(entry), plat::kInvalidHandleValue) << entry;
  }
  // PIPE00 and PIPE02 were closed all the same (the fixture counts handles).
  EXPECT_TRUE(io_.CloseTestPipes());
}

// The inner scope ends the object's life before the final count, so the destructor's work is what
// gets measured.
TEST_F(DeviceIoTest, HandlesStillOpenAreClosedWithTheObject) {
  {
    testing::LogRecorder log;
    DeviceIo io(log);
    io.SetDeviceName(symbolicName_);
    EXPECT_TRUE(io.OpenAllPipes(6));
    io.StartIsoStream();
    // Eight handles are the device in entry 10, six pipes and the separate device handle held for
    // the stream. Here handles_ is the fixture's starting count, not the table inside DeviceIo.
    EXPECT_EQ(plat::OpenHandleCount(), handles_ + 8);
  }
  EXPECT_EQ(plat::OpenHandleCount(), handles_);
}

TEST_F(DeviceIoTest, RunningTicksAndTheIsoStreamRequests) {
  clock_->Advance(4000);
  io_.Get_Running_Ticks();
  // A tick is one millisecond, or 10000 units of 100 ns, so 5000 ticks give 50000000 units.
  EXPECT_EQ(log_.lines,
            (Lines{Opened(), "Get_Running_Ticks : request complete, success = 1 nBytes = 8\n",
                   "Total ticks = 5000, 100ns units = 50000000\n"}));
  log_.lines.clear();
  // A stop with no stream running logs a refusal and opens nothing. Of the four calls only the
  // first start opens the device; the second start is refused, and the last stop uses the handle
  // that is already held.
  io_.StopIsoStream();
  io_.StartIsoStream();
  io_.StartIsoStream();
  io_.StopIsoStream();
  EXPECT_EQ(log_.lines, (Lines{"StartIsoStream : no isochonous transfer right now", Opened(),
                               "DeviceIoControl START_ISO_STREAM complete, success = 1\n",
                               "StartIsoStream : already Started",
                               "DeviceIoControl STOP_ISO_STREAM complete, success = 1\n"}));
}

// The printout tests need no device: DeviceIo is built straight on a log recorder and nothing is
// opened.
TEST(DeviceIoPrintouts, DumpHexLogsSixteenValuesALine) {
  testing::LogRecorder log;
  DeviceIo io(log);
  std::vector<uint8_t> bytes(32);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  // 32 is an exact multiple of 16, the case where a careless row break would log an empty extra
  // line.
  io.DumpHex(bytes.data(), 32);
  EXPECT_EQ(log.lines, (Lines{"\n****** BEGIN DUMP LEN decimal 32, 0x20\n",
                              "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ",
                              "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ",
                              "\n@@@@@ END DUMP LEN decimal 32, 0x20\n"}));
  log.lines.clear();
  // One byte over a full row: the heading, the row of 16, a row holding byte 16 as "10 " and the
  // end line make four.
  io.DumpHex(bytes.data(), 17);
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[2], "10 ");
}

TEST(DeviceIoPrintouts, NameHelpers) {
  struct Case {
    const char* got;
    const char* expected;
  };
  // The inputs with extra bits show how each helper matches. A descriptor type counts by its low
  // byte, so 0x105 reads as 5. An endpoint type counts by its low two bits, so 0x05 reads as 1.
  // Configuration attributes must match as a whole, so 0xC0 is unknown although it combines two
  // known values.
  const Case cases[] = {
      {DescriptorTypeName(1), "USB_DEVICE_DESCRIPTOR_TYPE"},
      {DescriptorTypeName(0x105), "USB_ENDPOINT_DESCRIPTOR_TYPE"},
      {DescriptorTypeName(8), "USB_INTERFACE_POWER_DESCRIPTOR_TYPE"},
      {DescriptorTypeName(0), "??? UNKNOWN!!"},
      {DescriptorTypeName(0x21), "??? UNKNOWN!!"},
      {EndpointTypeName(0x00), "USB_ENDPOINT_TYPE_CONTROL"},
      {EndpointTypeName(0x05), "USB_ENDPOINT_TYPE_ISOCHRONOUS"},
      {EndpointTypeName(0x02), "USB_ENDPOINT_TYPE_BULK"},
      {EndpointTypeName(0x03), "USB_ENDPOINT_TYPE_INTERRUPT"},
      {ConfigAttributesName(0x40), "USB_CONFIG_SELF_POWERED"},
      {ConfigAttributesName(0x80), "USB_CONFIG_BUS_POWERED"},
      {ConfigAttributesName(0xC0), "??? UNKNOWN!!"},
      {ConfigAttributesName(0xE0), "??? UNKNOWN!!"},
  };
  // The helpers return C strings, so the text has to be compared, not the pointers.
  for (const Case& c : cases) EXPECT_STREQ(c.got, c.expected);
}

// A vendor device that answers GET_CONFIG_DESCRIPTOR with given bytes.
class CannedConfig : public plat::HandleObject {
 public:
  explicit CannedConfig(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool DeviceIoControl(uint32_t code, const void*, uint32_t, void* out, uint32_t outSize,
                       uint32_t* returned) override {
    if (code != plat::usb::GET_CONFIG_DESCRIPTOR) return false;
    // The reply is cut to the caller's buffer, and the count reports what was really copied. This
    // lets a test claim a larger wTotalLength than the bytes it delivers.
    uint32_t n = std::min<uint32_t>(outSize, static_cast<uint32_t>(bytes_.size()));
    std::copy_n(bytes_.begin(), n, static_cast<uint8_t*>(out));
    *returned = n;
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

class ConfigWalk : public ::testing::Test {
 protected:
  // The opener is registered outside the fixture object, so it has to be removed here or it would
  // still answer opens in later tests.
  void TearDown() override { plat::SetOpener("canned-config", nullptr); }
  // Runs the configuration command against a device that serves the given bytes and returns only
  // the descriptor titles it logged, in order. Tests can so check how far the walk went without
  // listing the fields.
  Lines Walk(std::vector<uint8_t> bytes) {
    plat::SetOpener("canned-config",
                    [bytes](const plat::OpenRequest& r, std::shared_ptr<plat::HandleObject>& o) {
                      // The path is compared in its "\\?\" form because SetDeviceName has already
                      // changed the second character of the name given below.
                      if (r.path != "\\\\?\\canned") return false;
                      o = std::make_shared<CannedConfig>(bytes);
                      return true;
                    });
    testing::LogRecorder log;
    DeviceIo io(log);
    io.SetDeviceName("\\??\\canned");
    io.GetConfigDescriptor();
    Lines headings;
    for (const std::string& line : log.lines) {
      if (line.find("===") == std::string::npos && line.find("---") == std::string::npos) continue;
      // Cuts the rule off a heading. The search starts before the final newline and finds the one
      // in front of the title: in "---\nAB\n" it starts at index 5, finds index 3 and keeps
      // "AB\n".
      headings.push_back(line.substr(line.rfind('\n', line.size() - 2) + 1));
    }
    return headings;
  }
};

TEST_F(ConfigWalk, StopsAtTheTotalLengthAndWithinTheBytesReturned) {
  const std::vector<uint8_t> config = {9, 2, 18, 0, 1, 1, 0, 0x80, 50};
  const std::vector<uint8_t> noEndpoints = {9, 4, 0, 0, 0, 0xFF, 0, 0, 0};
  const std::vector<uint8_t> endpoint = {7, 5, 0x81, 2, 0, 2, 0};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Lines headings;
  };
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  std::vector<uint8_t> twoEndpoints = noEndpoints;
  // Byte 4 of an interface descriptor is its endpoint count. It now promises two, while only one
  // endpoint is appended below.
  twoEndpoints[4] = 2;
  std::vector<uint8_t> longTotal = join({config, twoEndpoints, endpoint});
  // Only 25 bytes are returned, so neither the total of 200 nor the promised second endpoint may
  // carry the walk past them.
  longTotal[2] = 200;  // wTotalLength beyond the bytes returned
  std::vector<uint8_t> zeroLength = join({config, noEndpoints});
  zeroLength[2] = 40;
  // The zeros start at offset 18, inside the claimed total of 40. A walk that advances by each
  // descriptor's length would stand still there; the expected result is one more interface
  // heading, #1, and then the end.
  zeroLength.resize(40, 0);  // a descriptor of length 0 after the interface
  const Case cases[] = {
      {"one interface of zero endpoints",
       join({config, noEndpoints}),
       {"USB_CONFIGURATION_DESCRIPTOR\n", "USB_INTERFACE_DESCRIPTOR #0\n"}},
      {"total length past the bytes returned",
       longTotal,
       {"USB_CONFIGURATION_DESCRIPTOR\n", "USB_INTERFACE_DESCRIPTOR #0\n",
        "USB_ENDPOINT_DESCRIPTOR for Pipe00\n"}},
      {"a zero-length descriptor",
       zeroLength,
       {"USB_CONFIGURATION_DESCRIPTOR\n", "USB_INTERFACE_DESCRIPTOR #0\n",
        "USB_INTERFACE_DESCRIPTOR #1\n"}},
  };
  for (const Case& c : cases) {
    // Adds the case's description to a failure message, since the comparison itself does not tell
    // which entry failed.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Walk(c.bytes), c.headings);
  }
}

}  // namespace
}  // namespace zamble
