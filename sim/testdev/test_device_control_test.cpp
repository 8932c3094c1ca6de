/*
 * Checks endpoint 0 of the test device from the host's side, by control requests and ioctls on an
 * open device handle. A request goes from the bench's Control through the vendor driver to the
 * device, and a stall comes back as kErrorGenFailure. Bulk pipe handles and the device's own
 * accessors then show whether a request really changed its state. The rows of the request table
 * run in order against one device, so later rows depend on earlier ones.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/topology/descriptors.h"
#include "sim/testdev/test_device_bench_for_test.h"

namespace sim::testing {
namespace {

using plat::HANDLE;
using Bytes = std::vector<uint8_t>;

// Adds a handle on the device itself, which the control requests go through.
class TestDeviceControl : public TestDeviceBench {
 protected:
  void SetUp() override {
    // The base comes first: it builds the device and sets name_.
    TestDeviceBench::SetUp();
    dev_ = Open(name_);
    ASSERT_NE(dev_, plat::kInvalidHandleValue);
  }
  void TearDown() override {
    // Closed before the base's TearDown, which compares the number of open handles.
    plat::CloseHandle(dev_);
    TestDeviceBench::TearDown();
  }
  HANDLE dev_ = plat::kInvalidHandleValue;
};

TEST_F(TestDeviceControl, DeviceDescriptorIsWhatTheBenchExpects) {
  Bytes d(18);
  uint32_t returned = 0;
  ASSERT_TRUE(Control(dev_, 0x80, 6, 0x0100, 0, d, &returned));
  EXPECT_EQ(returned, 18u);
  // Multi-byte fields are low byte first: USB 2.00, vendor 0x1234, product 0x7000, release 0x0100.
  // The last four bytes are the string indexes 1, 2, 3 and the count of configurations.
  const Bytes expected = {18,   1,    0x00, 0x02, 0, 0, 0, 64, 0x34,
                          0x12, 0x00, 0x70, 0x00, 1, 1, 2, 3,  1};
  EXPECT_EQ(d, expected);

  // GET_CONFIG_DESCRIPTOR gives the whole set: one interface, six endpoints.
  uint8_t config[256] = {};
  ASSERT_TRUE(plat::DeviceIoControl(dev_, plat::usb::GET_CONFIG_DESCRIPTOR, config, 256, config,
                                    256, &returned));
  // Configuration and interface descriptors of 9 bytes each and six endpoints of 7 make 60. That
  // fits in a byte, so the low byte of wTotalLength is enough for the next check.
  EXPECT_EQ(returned, 9u + 9 + 6 * 7);
  EXPECT_EQ(config[2], returned);  // wTotalLength
  EXPECT_EQ(config[9 + 5], 0xFF);  // vendor class
  const uint8_t endpoints[] = {0x81, 0x02, 0x83, 0x04, 0x85, 0x06};
  const uint8_t types[] = {2, 2, 3, 3, 1, 1};
  // The endpoint descriptors start at 18, 7 bytes apart. Byte 2 is the address and byte 3 the
  // transfer type: 2 bulk, 3 interrupt, 1 isochronous. The second endpoint thus has its address at
  // 18 + 7 + 2 = 27.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(config[18 + 7 * i + 2], endpoints[i]);
    EXPECT_EQ(config[18 + 7 * i + 3], types[i]);
  }
}

TEST_F(TestDeviceControl, StandardAndVendorRequests) {
  struct Case {
    const char* what;
    uint8_t type, request;
    uint16_t value, index;
    Bytes data;  // sent, or the size to read
    bool ok;
    // Left empty where the reply is not compared, as for the frame number, which depends on the
    // clock.
    Bytes expected;  // device-to-host: the reply
  };
  const Bytes product = plat::topo::MakeStringDescriptor("USB Test Device");
  // Columns are bmRequestType, bRequest, wValue and wIndex; wLength is the size of the data. Order
  // matters: the second device status sees the remote wakeup set just before it, and the loopback
  // reads return the five bytes of the loopback write.
  const Case cases[] = {
      {"device status", 0x80, 0, 0, 0, Bytes(2), true, {0, 0}},
      {"remote wakeup on", 0x00, 3, 1, 0, {}, true, {}},
      {"device status again", 0x80, 0, 0, 0, Bytes(2), true, {2, 0}},
      {"remote wakeup off", 0x00, 1, 1, 0, {}, true, {}},
      {"test mode", 0x00, 3, 2, 0x0100, {}, false, {}},
      {"status of wrong length", 0x80, 0, 0, 0, Bytes(1), false, {}},
      {"interface status", 0x81, 0, 0, 0, Bytes(2), true, {0, 0}},
      {"endpoint 0 status", 0x82, 0, 0, 0x80, Bytes(2), true, {0, 0}},
      {"no such endpoint", 0x82, 0, 0, 0x87, Bytes(2), false, {}},
      {"configuration", 0x80, 8, 0, 0, Bytes(1), true, {1}},
      {"no second configuration", 0x00, 9, 2, 0, {}, false, {}},
      {"interface setting", 0x81, 10, 0, 0, Bytes(1), true, {0}},
      {"no alternate setting", 0x01, 11, 1, 0, {}, false, {}},
      {"languages", 0x80, 6, 0x0300, 0, Bytes(255), true, {4, 3, 0x09, 0x04}},
      {"product string", 0x80, 6, 0x0302, 0x0409, Bytes(255), true, product},
      {"string cut to wLength", 0x80, 6, 0x0302, 0x0409, Bytes(4), true, {product[0], 3, 'U', 0}},
      {"another language", 0x80, 6, 0x0302, 0x0407, Bytes(255), false, {}},
      {"no string 4", 0x80, 6, 0x0304, 0x0409, Bytes(255), false, {}},
      {"device qualifier",
       0x80,
       6,
       0x0600,
       0,
       Bytes(10),
       true,
       {10, 6, 0x00, 0x02, 0, 0, 0, 64, 1, 0}},
      {"second device descriptor", 0x80, 6, 0x0101, 0, Bytes(18), false, {}},
      {"descriptor from an interface", 0x81, 6, 0x2200, 0, Bytes(64), false, {}},
      {"set descriptor", 0x00, 7, 0x0100, 0, Bytes(18), false, {}},
      {"frame of the iso IN endpoint", 0x82, 12, 0, 0x85, Bytes(2), true, {}},
      {"frame of a bulk endpoint", 0x82, 12, 0, 0x81, Bytes(2), false, {}},
      {"halt an iso endpoint", 0x02, 3, 0, 0x85, {}, false, {}},
      {"class request", 0xA1, 0xFE, 0, 0, Bytes(1), false, {}},
      {"vendor loopback out", 0x40, 1, 0, 0, {9, 8, 7, 6, 5}, true, {}},
      {"vendor loopback in", 0xC0, 1, 0, 0, Bytes(64), true, {9, 8, 7, 6, 5}},
      {"vendor loopback from the interface", 0xC1, 1, 0, 0, Bytes(2), true, {9, 8}},
      {"unknown vendor request", 0xC0, 2, 0, 0, Bytes(8), false, {}},
      {"unknown standard request", 0x80, 0x33, 0, 0, Bytes(8), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, because Control writes into the vector it is given.
    Bytes data = c.data;
    uint32_t returned = 0;
    bool ok = Control(dev_, c.type, c.request, c.value, c.index, data, &returned);
    // Ends the test at the first wrong outcome, since the rows after it would start from another
    // device state.
    ASSERT_EQ(ok, c.ok);
    if (!ok) {
      EXPECT_EQ(plat::GetLastError(), plat::kErrorGenFailure);  // stalled
      continue;
    }
    if (c.type & 0x80 && !c.expected.empty()) {
      // The length must match too: the language list is asked for with 255 bytes and comes back as
      // 4.
      ASSERT_EQ(returned, c.expected.size());
      EXPECT_EQ(Bytes(data.begin(), data.begin() + returned), c.expected);
    }
  }
  // The other-speed configuration is the full-speed one, typed 7.
  Bytes other(255);
  uint32_t returned = 0;
  ASSERT_TRUE(Control(dev_, 0x80, 6, 0x0700, 0, other, &returned));
  EXPECT_EQ(other[1], 7);
  // Low byte of the first endpoint's packet size. The bulk size at high speed is 512, whose low
  // byte is 0, so 64 shows that the other speed was described.
  EXPECT_EQ(other[18 + 4], 64);  // bulk IN wMaxPacketSize at full speed
}

// The halt is set and cleared on the control handle while a pipe handle stays open; that same
// handle reads again after the clear, without being reopened.
TEST_F(TestDeviceControl, EndpointHaltThroughFeatureRequests) {
  HANDLE in = OpenPipe(0);
  uint8_t buffer[64];
  uint32_t done = 0;
  Bytes none;
  ASSERT_TRUE(Control(dev_, 0x02, 3, 0, 0x81, none));  // SET_FEATURE ENDPOINT_HALT
  EXPECT_TRUE(device_->Halted(testfw::kBulkIn));
  EXPECT_FALSE(plat::ReadFile(in, buffer, 64, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorGenFailure);
  ASSERT_TRUE(Control(dev_, 0x02, 1, 0, 0x81, none));  // CLEAR_FEATURE
  EXPECT_TRUE(plat::ReadFile(in, buffer, 64, &done));
  plat::CloseHandle(in);
}

TEST_F(TestDeviceControl, ConfigurationAndDeviceReset) {
  HANDLE in = OpenPipe(0);
  uint8_t buffer[64];
  uint32_t done = 0;
  Bytes none;
  // Configuration 0 leaves the pipe handle open but its reads fail; selecting configuration 1
  // brings the same handle back to life.
  ASSERT_TRUE(Control(dev_, 0x00, 9, 0, 0, none));  // unconfigured
  Bytes value(1);
  ASSERT_TRUE(Control(dev_, 0x80, 8, 0, 0, value));
  EXPECT_EQ(value[0], 0);
  EXPECT_FALSE(plat::ReadFile(in, buffer, 64, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorGenFailure);
  ASSERT_TRUE(Control(dev_, 0x00, 9, 1, 0, none));
  EXPECT_TRUE(plat::ReadFile(in, buffer, 64, &done));

  // Set before the reset so that there is a halt for the reset to clear.
  ASSERT_TRUE(device_->Halt(testfw::kBulkOut));
  uint8_t reset[256] = {};
  uint32_t returned = 0;
  ASSERT_TRUE(
      plat::DeviceIoControl(dev_, plat::usb::RESET_DEVICE, reset, 256, reset, 256, &returned));
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(device_->GetCounters().deviceResets, 1u);
  EXPECT_EQ(device_->Configuration(), 1);  // the host configured it again
  // The address given by Plug in the bench's Build.
  EXPECT_EQ(device_->Address(), 5);
  EXPECT_FALSE(device_->Halted(testfw::kBulkOut));
  EXPECT_TRUE(plat::ReadFile(in, buffer, 64, &done));
  plat::CloseHandle(in);
}

}  // namespace
}  // namespace sim::testing
