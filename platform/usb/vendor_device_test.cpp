/*
 * Drives the vendor driver's handles through CreateFile, DeviceIoControl, ReadFile and WriteFile,
 * with a scripted link where a real device would be. The fixture installs a resolver that yields
 * this link for one serial number and registers the vendor opener, so a call on a handle ends at
 * the link. Tests set the link's reply, statuses or gone flag, then check both what the caller got
 * and what the link recorded. Handles are counted before and after, so each test has to close what
 * it opens.
 */
#include "platform/usb/vendor_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/device/handle.h"
#include "platform/topology/descriptors.h"
#include "platform/usb/usb_link_resolver.h"
#include "platform/usb/vendor_ioctl.h"
#include "platform/usb/vendor_opener.h"

namespace plat::usb {
namespace {

// The serial part, SN1, is what the fixture's resolver accepts; tests append "\\PIPEnn" to name a
// pipe.
const std::string kName = "\\\\?\\USB#Vid_1234&Pid_7000#SN1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// A link that records what the driver asks and answers as the test says.
class FakeLink : public UsbDeviceLink {
 public:
  FakeLink() {
    // Yields three pipes in this order: 0 is bulk IN 0x81, 1 is bulk OUT 0x02, 2 is isochronous IN
    // 0x83. The pipe numbers and addresses in the tests rest on it.
    config = topo::ConfigDescriptorBuilder(1, 0x80, 50)
                 .Interface(0, 0, 0xFF, 0, 0)
                 .Endpoint(0x81, 0x02, 512, 0)
                 .Endpoint(0x02, 0x02, 512, 0)
                 .Endpoint(0x83, 0x01, 1024, 1)
                 .Build();
  }
  TransferResult Control(const SetupPacket& s, uint8_t* data, uint32_t) override {
    // Counted before the gone check, so a count of 0 proves that the driver refused a request by
    // itself.
    ++controls;
    setup = s;
    if (gone) return {UsbStatus::kNoDevice, 0};
    if (s.DeviceToHost()) {
      // Answers with `reply`, even more than asked when the test says so.
      std::memcpy(data, reply.data(), std::min<size_t>(reply.size(), s.wLength));
      // A non-zero replyLength replaces the true count, which lets a test claim more bytes than
      // were copied.
      return {controlStatus, replyLength ? replyLength : static_cast<uint32_t>(reply.size())};
    }
    sent.assign(data, data + s.wLength);
    return {controlStatus, s.wLength};
  }
  TransferResult Transfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t) override {
    ++transfers;
    lastEndpoint = endpoint;
    if (gone) return {UsbStatus::kNoDevice, 0};
    if (endpoint & 0x80) {
      // Each byte holds its own index, so a test can tell that data landed at the right offset.
      for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i);
    } else {
      sent.assign(data, data + length);
    }
    // A failing transfer claims half the length, for example 5 of 10, to show that partial counts
    // get through.
    return {transferStatus, transferStatus == UsbStatus::kOk ? length : length / 2};
  }
  UsbStatus SetConfiguration(uint8_t) override { return UsbStatus::kOk; }
  UsbStatus ResetDevice() override {
    ++resets;
    return gone ? UsbStatus::kNoDevice : UsbStatus::kOk;
  }
  UsbStatus ResetPipe(uint8_t endpoint) override {
    pipeResets.push_back(endpoint);
    return gone ? UsbStatus::kNoDevice : UsbStatus::kOk;
  }
  UsbStatus DeviceDescriptor(std::vector<uint8_t>& out) override {
    if (gone) return UsbStatus::kNoDevice;
    out.assign(18, 0);
    return UsbStatus::kOk;
  }
  UsbStatus ConfigDescriptor(std::vector<uint8_t>& out) override {
    if (gone) return UsbStatus::kNoDevice;
    out = config;
    return UsbStatus::kOk;
  }

  std::vector<uint8_t> config;
  std::vector<uint8_t> reply;
  uint32_t replyLength = 0;
  UsbStatus controlStatus = UsbStatus::kOk;
  UsbStatus transferStatus = UsbStatus::kOk;
  // Makes the link's calls answer kNoDevice, apart from SetConfiguration, as if the device had
  // been unplugged while handles are open.
  bool gone = false;
  SetupPacket setup;
  std::vector<uint8_t> sent;
  int controls = 0, transfers = 0, resets = 0;
  uint8_t lastEndpoint = 0;
  std::vector<uint8_t> pipeResets;
};

class VendorDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_ = std::make_shared<FakeLink>();
    // The installed resolver must not own the link: with a weak reference it stops resolving once
    // the test and its handles let go.
    std::weak_ptr<FakeLink> weak = link_;
    SetUsbLinkResolver([weak](const UsbDeviceName& name, uint32_t* error) {
      auto link = weak.lock();
      if (!link || name.Serial() != "SN1") {
        *error = kErrorFileNotFound;
        return std::shared_ptr<UsbDeviceLink>();
      }
      // Converted to the base type because both returns of the lambda must have the same type.
      return std::shared_ptr<UsbDeviceLink>(link);
    });
    RegisterVendorDeviceOpener();
    // Taken as a baseline, so handles that were open before the test do not disturb the check in
    // TearDown.
    handles_ = OpenHandleCount();
  }
  void TearDown() override {
    // Fails a test that leaves a handle open, or closes one it did not open.
    EXPECT_EQ(OpenHandleCount(), handles_);
    SetOpener("usb-vendor", nullptr);
    SetUsbLinkResolver(nullptr);
  }
  static HANDLE Open(const std::string& path) {
    return CreateFile(path.c_str(), kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite,
                      kOpenExisting, 0);
  }

  // The tick test advances this clock and compares the driver's answer with its reading.
  ScopedFakeClock clock_;
  std::shared_ptr<FakeLink> link_;
  size_t handles_ = 0;
};

TEST_F(VendorDeviceTest, DeviceAndPipesOpenByNameAndUnknownOnesFail) {
  HANDLE dev = Open(kName);
  ASSERT_NE(dev, kInvalidHandleValue);
  // Number 2 is the isochronous pipe 0x83. The device handle opened before it caused no pipe
  // reset, so the list checked below has a single entry.
  HANDLE pipe = Open(kName + "\\PIPE02");
  ASSERT_NE(pipe, kInvalidHandleValue);
  // Opening the pipe reset it.
  EXPECT_EQ(link_->pipeResets, std::vector<uint8_t>{0x83});
  CloseHandle(pipe);
  CloseHandle(dev);

  struct Case {
    std::string path;
    uint32_t error;
  };
  const Case cases[] = {
      {kName + "\\PIPE03", kErrorFileNotFound},  // three pipes only
      {kName + "\\NOPIPE", kErrorFileNotFound},
      {"\\\\?\\USB#Vid_1234&Pid_7000#OTHER#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
       kErrorFileNotFound},
  };
  // A failed CreateFile gives kInvalidHandleValue, not null, and leaves its reason in the last
  // error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Open(c.path), kInvalidHandleValue);
    EXPECT_EQ(GetLastError(), c.error);
  }

  // A resolver's own error reaches the caller.
  SetUsbLinkResolver([](const UsbDeviceName&, uint32_t* error) {
    *error = kErrorAccessDenied;
    return std::shared_ptr<UsbDeviceLink>();
  });
  EXPECT_EQ(Open(kName), kInvalidHandleValue);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  // With no resolver installed the same name fails as not found, which also shows that the access
  // error above came from the resolver.
  SetUsbLinkResolver(nullptr);
  EXPECT_EQ(Open(kName), kInvalidHandleValue);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

// With the vendor opener registered, a USB name that belongs to a hub must still reach the opener
// that takes it.
TEST_F(VendorDeviceTest, HubNamesAreLeftToTheirOpener) {
  const std::string hub =
      "\\\\?\\USB#Vid_05e3&Pid_0608#5&1&0&1#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
  struct Hub : HandleObject {};
  SetOpener("test-hub", [hub](const OpenRequest& r, std::shared_ptr<HandleObject>& object) {
    if (r.path != hub) return false;
    object = std::make_shared<Hub>();
    return true;
  });
  HANDLE h = Open(hub);
  EXPECT_NE(h, kInvalidHandleValue);
  CloseHandle(h);
  // TearDown does not remove this opener, so without this line it would stay registered for later
  // tests.
  SetOpener("test-hub", nullptr);
}

TEST_F(VendorDeviceTest, ControlTransferReturnsTheDataStageAtOffsetZero) {
  HANDLE dev = Open(kName);
  ASSERT_NE(dev, kInvalidHandleValue);
  link_->reply = {18, 1, 0x00, 0x02};

  // Device to host, input and output in one buffer.
  uint8_t buffer[256] = {0x80, 0x06, 0x00, 0x01, 0x09, 0x04, 0x12, 0x00};
  uint32_t returned = 0;
  // The setup words are little-endian: 00 01 reads as 0x0100, 09 04 as 0x0409 and 12 00 as 18. The
  // link has 4 bytes for the 18 asked, so the call succeeds with 4, and the reply replaces the
  // setup packet from its first byte.
  ASSERT_TRUE(DeviceIoControl(dev, CONTROL_TRANSFER, buffer, sizeof buffer, buffer, sizeof buffer,
                              &returned));
  EXPECT_EQ(link_->setup.bmRequestType, 0x80);
  EXPECT_EQ(link_->setup.bRequest, 6);
  EXPECT_EQ(link_->setup.wValue, 0x0100);
  EXPECT_EQ(link_->setup.wIndex, 0x0409);
  EXPECT_EQ(link_->setup.wLength, 18);
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(buffer[0], 18);
  EXPECT_EQ(buffer[1], 1);
  EXPECT_EQ(buffer[3], 2);

  // Host to device: the data stage follows the setup packet, and comes back at 0.
  uint8_t out[8 + 3] = {0x40, 0x01, 0x34, 0x12, 0x00, 0x00, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
  // The 11 input bytes are exactly the 8 of the setup packet and the 3 that wLength asks for.
  // Sharing one buffer turns out[0] from 0x40 into 0xAA.
  ASSERT_TRUE(DeviceIoControl(dev, CONTROL_COMMAND, out, sizeof out, out, sizeof out, &returned));
  EXPECT_EQ(link_->setup.wValue, 0x1234);
  EXPECT_EQ(link_->sent, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(returned, 3u);
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(out[2], 0xCC);

  // wLength 0: an 8-byte request, nothing copied back.
  uint8_t none[8] = {0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  ASSERT_TRUE(DeviceIoControl(dev, CONTROL_TRANSFER, none, 8, none, 8, &returned));
  EXPECT_EQ(returned, 0u);
  // The request byte is still in place, so the driver wrote nothing into the shared buffer.
  EXPECT_EQ(none[1], 0x09);

  // A stalled request fails with the driver's error.
  link_->controlStatus = UsbStatus::kStall;
  // The buffer now begins with the first reply, 12 01 00 02, so it reads as a host-to-device
  // request with wLength 18. The 256 input bytes cover that, and the request reaches the link,
  // which answers with the stall.
  EXPECT_FALSE(DeviceIoControl(dev, CONTROL_TRANSFER, buffer, sizeof buffer, buffer, sizeof buffer,
                               &returned));
  EXPECT_EQ(GetLastError(), kErrorGenFailure);
  EXPECT_EQ(returned, 0u);
  CloseHandle(dev);
}

// The three requests break one size rule each: 7 bytes where a setup packet needs 8, 11 bytes
// where 8 + 16 are needed, and a reply of 64 bytes for an output of 16.
TEST_F(VendorDeviceTest, MalformedControlRequestsAreRefusedWithoutOverrun) {
  HANDLE dev = Open(kName);
  ASSERT_NE(dev, kInvalidHandleValue);
  struct Case {
    const char* what;
    std::vector<uint8_t> request;
    uint32_t outSize;
    uint32_t error;
  };
  const Case cases[] = {
      {"shorter than a setup packet",
       {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12},
       64,
       kErrorInvalidParameter},
      {"data stage beyond the input",
       {0x40, 0x01, 0, 0, 0, 0, 0x10, 0x00, 1, 2, 3},
       64,
       kErrorInvalidParameter},
      {"reply larger than the output",
       {0x80, 0x06, 0x00, 0x01, 0, 0, 0x40, 0x00},
       16,
       kErrorInsufficientBuffer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled with a pattern so that a single byte written by a refused request shows up.
    std::vector<uint8_t> out(c.outSize, 0xEE);
    // Starts at 7 so that the 0 checked below must have been written by the call.
    uint32_t returned = 7;
    EXPECT_FALSE(DeviceIoControl(dev, CONTROL_TRANSFER, c.request.data(),
                                 static_cast<uint32_t>(c.request.size()), out.data(), c.outSize,
                                 &returned));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(out, std::vector<uint8_t>(c.outSize, 0xEE));
  }
  EXPECT_EQ(link_->controls, 0);

  // A device that claims more than was asked for: only wLength bytes land.
  link_->reply.assign(64, 0x55);
  link_->replyLength = 64;
  // Laid out as 8 bytes of setup packet, 4 of output and 4 of guard. The link claims 64 bytes for
  // a wLength of 4, so byte 11 must hold reply data and byte 12 must keep its 0xEE.
  uint8_t guarded[8 + 4 + 4] = {0x80, 0x06, 0x00, 0x01, 0, 0, 0x04, 0x00};
  std::memset(guarded + 8, 0xEE, 8);
  uint32_t returned = 0;
  ASSERT_TRUE(DeviceIoControl(dev, CONTROL_TRANSFER, guarded, 8, guarded + 8, 4, &returned));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(guarded[8 + 3], 0x55);
  EXPECT_EQ(guarded[8 + 4], 0xEE);
  CloseHandle(dev);
}

TEST_F(VendorDeviceTest, ConfigDescriptorResetsTicksAndStreams) {
  HANDLE dev = Open(kName);
  HANDLE pipe = Open(kName + "\\PIPE00");
  ASSERT_NE(dev, kInvalidHandleValue);
  ASSERT_NE(pipe, kInvalidHandleValue);
  uint8_t buffer[256] = {};
  uint32_t returned = 0;
  ASSERT_TRUE(DeviceIoControl(dev, GET_CONFIG_DESCRIPTOR, buffer, sizeof buffer, buffer,
                              sizeof buffer, &returned));
  EXPECT_EQ(returned, link_->config.size());
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + returned), link_->config);
  uint8_t small[9] = {};
  // Nine bytes are just enough for the configuration header, so the call succeeds with the head of
  // a longer descriptor; the next call, with 8, is refused.
  ASSERT_TRUE(DeviceIoControl(dev, GET_CONFIG_DESCRIPTOR, nullptr, 0, small, 9, &returned));
  EXPECT_EQ(returned, 9u);
  EXPECT_FALSE(DeviceIoControl(dev, GET_CONFIG_DESCRIPTOR, nullptr, 0, small, 8, &returned));
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);

  ASSERT_TRUE(
      DeviceIoControl(dev, RESET_DEVICE, buffer, sizeof buffer, buffer, sizeof buffer, &returned));
  EXPECT_EQ(link_->resets, 1);
  EXPECT_EQ(returned, 0u);

  // The pipe reset goes to the handle's own pipe; the device has none.
  const char name[] = "PIPE00";
  // The name passed in is not consulted: the handle knows its endpoint, 0x81, and length 6 leaves
  // out the terminating zero.
  ASSERT_TRUE(DeviceIoControl(pipe, RESET_PIPE, name, 6, buffer, sizeof buffer, &returned));
  EXPECT_EQ(link_->pipeResets, (std::vector<uint8_t>{0x81, 0x81}));  // at the open, and now
  EXPECT_FALSE(DeviceIoControl(dev, RESET_PIPE, name, 6, buffer, sizeof buffer, &returned));
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);

  // Moves the clock so that the ticks are not merely its starting value; 1234 ms adds 12340000 to
  // the first word.
  clock_->Advance(1234);
  uint64_t ms = clock_->TickMs();
  ASSERT_TRUE(DeviceIoControl(dev, GET_RUNNING_TICKS, buffer, sizeof buffer, buffer, sizeof buffer,
                              &returned));
  EXPECT_EQ(returned, 8u);
  uint32_t units = 0, ticks = 0;
  // The driver writes the low byte first, so copying straight into integers expects a
  // little-endian host.
  std::memcpy(&units, buffer, 4);
  std::memcpy(&ticks, buffer + 4, 4);
  EXPECT_EQ(ticks, static_cast<uint32_t>(ms));
  EXPECT_EQ(units, static_cast<uint32_t>(ms * 10000));

  uint8_t word[4] = {};
  // Start and stop work on a flag in this handle: a second start finds it set and reports busy, a
  // second stop finds it cleared and fails. The stop also needs an input of at least 4 bytes,
  // which `word` supplies.
  ASSERT_TRUE(DeviceIoControl(dev, START_ISO_STREAM, buffer, sizeof buffer, word, 4, &returned));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(word[0], 1);
  EXPECT_FALSE(DeviceIoControl(dev, START_ISO_STREAM, buffer, sizeof buffer, word, 4, &returned));
  EXPECT_EQ(GetLastError(), kErrorBusy);
  ASSERT_TRUE(DeviceIoControl(dev, STOP_ISO_STREAM, word, 4, buffer, sizeof buffer, &returned));
  EXPECT_FALSE(DeviceIoControl(dev, STOP_ISO_STREAM, word, 4, buffer, sizeof buffer, &returned));

  // A code that matches no case of the driver's switch is refused as an invalid function.
  EXPECT_FALSE(
      DeviceIoControl(dev, 0x220018, buffer, sizeof buffer, buffer, sizeof buffer, &returned));
  EXPECT_EQ(GetLastError(), kErrorInvalidFunction);
  CloseHandle(pipe);
  CloseHandle(dev);
}

TEST_F(VendorDeviceTest, PipesReadAndWriteInTheirDirection) {
  HANDLE dev = Open(kName);
  HANDLE in = Open(kName + "\\PIPE00");
  HANDLE out = Open(kName + "\\PIPE01");
  uint8_t buffer[64] = {};
  uint32_t done = 0;
  // Asks for less than the buffer holds; the last byte read, at index 39, must carry the value 39
  // from the link's counting pattern.
  ASSERT_TRUE(ReadFile(in, buffer, 40, &done));
  EXPECT_EQ(done, 40u);
  EXPECT_EQ(buffer[39], 39);
  EXPECT_EQ(link_->lastEndpoint, 0x81);
  ASSERT_TRUE(WriteFile(out, "abc", 3, &done));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(link_->sent, (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(link_->lastEndpoint, 0x02);

  int before = link_->transfers;
  EXPECT_TRUE(ReadFile(in, buffer, 0, &done));  // nothing to move: no bus request
  EXPECT_EQ(link_->transfers, before);
  // Direction is checked against the endpoint, so writing to an IN pipe, reading from an OUT pipe
  // and reading from the device handle all fail the same way.
  EXPECT_FALSE(WriteFile(in, "x", 1, &done));
  EXPECT_EQ(GetLastError(), kErrorInvalidFunction);
  EXPECT_FALSE(ReadFile(out, buffer, 1, &done));
  EXPECT_EQ(GetLastError(), kErrorInvalidFunction);
  EXPECT_FALSE(ReadFile(dev, buffer, 1, &done));
  EXPECT_EQ(GetLastError(), kErrorInvalidFunction);

  struct Case {
    UsbStatus status;
    uint32_t error;
  };
  const Case cases[] = {
      {UsbStatus::kStall, kErrorGenFailure},   {UsbStatus::kIoError, kErrorGenFailure},
      {UsbStatus::kTimeout, kErrorSemTimeout}, {UsbStatus::kNoDevice, kErrorDeviceNotConnected},
      {UsbStatus::kBusy, kErrorBusy},
  };
  // For each status the link claims 5 of the 10 bytes, and the count must reach the caller along
  // with the error.
  for (const Case& c : cases) {
    link_->transferStatus = c.status;
    EXPECT_FALSE(ReadFile(in, buffer, 10, &done));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(done, 5u);  // what moved before it broke off
  }
  CloseHandle(out);
  CloseHandle(in);
  CloseHandle(dev);
}

TEST_F(VendorDeviceTest, HandlesOfAGoneDeviceFail) {
  HANDLE dev = Open(kName);
  HANDLE in = Open(kName + "\\PIPE00");
  // Both handles hold this one link, so the flag affects them together without reopening.
  link_->gone = true;
  uint8_t buffer[256] = {0x80, 0x06, 0x00, 0x01, 0, 0, 0x12, 0};
  uint32_t returned = 0;
  EXPECT_FALSE(DeviceIoControl(dev, CONTROL_TRANSFER, buffer, sizeof buffer, buffer, sizeof buffer,
                               &returned));
  EXPECT_EQ(GetLastError(), kErrorDeviceNotConnected);
  // The ticks come from the clock, not the device, yet the driver probes the descriptor first, so
  // this fails too.
  EXPECT_FALSE(DeviceIoControl(dev, GET_RUNNING_TICKS, buffer, sizeof buffer, buffer, sizeof buffer,
                               &returned));
  EXPECT_EQ(GetLastError(), kErrorDeviceNotConnected);
  EXPECT_FALSE(ReadFile(in, buffer, 16, &returned));
  EXPECT_EQ(GetLastError(), kErrorDeviceNotConnected);
  EXPECT_FALSE(DeviceIoControl(in, RESET_PIPE, "PIPE00", 6, buffer, sizeof buffer, &returned));
  EXPECT_EQ(GetLastError(), kErrorDeviceNotConnected);
  // A new open does not find it.
  EXPECT_EQ(Open(kName), kInvalidHandleValue);
  // The same missing device reads as not found for a new open, but as not connected on the handles
  // opened earlier.
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  // Closing must still succeed, since it frees the handle without needing the device.
  EXPECT_TRUE(CloseHandle(in));
  EXPECT_TRUE(CloseHandle(dev));
}

}  // namespace
}  // namespace plat::usb
