/*
 * Exercises the parsing of vendor driver paths and pipe names on literal strings, with no device
 * involved. A table checks the kind and pipe number of accepted and refused paths; the later tests
 * look at the fields kept from accepted ones and at pipe names in both directions.
 */
#include "platform/usb/usb_device_name.h"

#include <gtest/gtest.h>

namespace plat::usb {
namespace {

// Mixed case on purpose: matching ignores case, yet the stored text must keep it.
constexpr const char* kDevice =
    "\\\\?\\USB#Vid_1234&Pid_7000#SIMTD0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

TEST(UsbDeviceName, SplitsDeviceAndPipeNames) {
  struct Case {
    std::string path;
    VendorPathKind kind;
    int pipe;
  };
  const std::string d = kDevice;
  const Case cases[] = {
      {d, VendorPathKind::kDevice, -1},
      {d + "\\PIPE00", VendorPathKind::kPipe, 0},
      {d + "\\pipe07", VendorPathKind::kPipe, 7},
      {d + "\\PIPE123", VendorPathKind::kPipe, 123},
      {d + "\\PIPE", VendorPathKind::kBadSuffix, -1},
      {d + "\\PIPE0x", VendorPathKind::kBadSuffix, -1},
      {d + "\\OTHER", VendorPathKind::kBadSuffix, -1},
      {d + "x", VendorPathKind::kBadSuffix, -1},
      {"\\\\.\\usb#vid_1234&pid_7000#5&1a2b3c4d&0&7#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
       VendorPathKind::kDevice, -1},
      // Someone else's names.
      {"\\??\\USB#Vid_1234&Pid_7000#SIMTD0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
       VendorPathKind::kNotVendor, -1},
      {"\\\\?\\USB#ROOT_HUB20#4&2c2a5b3e&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}",
       VendorPathKind::kNotVendor, -1},
      {"\\\\?\\USB#Vid_05e3&Pid_0608#5&1&0&1#{F18A0E88-C30C-11D0-8815-00A0C906BED8}",
       VendorPathKind::kNotVendor, -1},
      {"\\\\?\\USB#Vid_1234&Pid_7000&MI_00#6&1&0&0000#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
       VendorPathKind::kNotVendor, -1},
      {"\\\\?\\USB#Vid_12G4&Pid_7000#S#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
       VendorPathKind::kNotVendor, -1},
      {"\\\\?\\USB#Vid_1234&Pid_7000##{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
       VendorPathKind::kNotVendor, -1},
      {"\\\\?\\USB#Vid_1234&Pid_7000#S#{a5dcbf10-6530-11d2-901f-00c04fb951e}",
       VendorPathKind::kNotVendor, -1},
      {"\\\\?\\USB#Vid_1234&Pid_7000#S", VendorPathKind::kNotVendor, -1},
      {"\\\\.\\HCD0", VendorPathKind::kNotVendor, -1},
      {"\\\\.\\E:", VendorPathKind::kNotVendor, -1},
      {"", VendorPathKind::kNotVendor, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    VendorPath p = ParseVendorPath(c.path);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.pipe, c.pipe);
  }
}

TEST(UsbDeviceName, KeepsTheIdsInstanceAndSerial) {
  VendorPath p = ParseVendorPath(std::string(kDevice) + "\\PIPE02");
  ASSERT_EQ(p.kind, VendorPathKind::kPipe);
  // The pipe part is cut off, so a pipe's path yields the same device name as the device itself.
  EXPECT_EQ(p.device.path, kDevice);
  EXPECT_EQ(p.device.vendorId, 0x1234);
  EXPECT_EQ(p.device.productId, 0x7000);
  EXPECT_EQ(p.device.instance, "SIMTD0001");
  EXPECT_EQ(p.device.Serial(), "SIMTD0001");
  EXPECT_EQ(p.device.interfaceGuid, "{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  EXPECT_EQ(p.device.Body(),
            "USB#Vid_1234&Pid_7000#SIMTD0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");

  // The port form with lower-case hex ids: "00ef" keeps its leading zeros in the path and reads as
  // 14 * 16 + 15 = 0x00EF.
  VendorPath port = ParseVendorPath(
      "\\\\?\\usb#vid_abcd&pid_00ef#5&1a2b3c4d&0&12#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  ASSERT_EQ(port.kind, VendorPathKind::kDevice);
  EXPECT_EQ(port.device.vendorId, 0xABCD);
  EXPECT_EQ(port.device.productId, 0x00EF);
  EXPECT_EQ(port.device.instance, "5&1a2b3c4d&0&12");
  // The '&' in the instance marks it as a port form, so no serial number is reported.
  EXPECT_EQ(port.device.Serial(), "");
}

TEST(UsbDeviceName, PipeNamesByPosition) {
  EXPECT_EQ(PipeName(0), "PIPE00");
  EXPECT_EQ(PipeName(9), "PIPE09");
  EXPECT_EQ(PipeName(10), "PIPE10");
  EXPECT_EQ(ParsePipeName("PIPE09"), 9);
  // Five characters is the shortest name taken, so a single digit is enough even though PipeName
  // pads to two.
  EXPECT_EQ(ParsePipeName("Pipe5"), 5);
  EXPECT_EQ(ParsePipeName("PIPE-1"), -1);
  EXPECT_EQ(ParsePipeName("PIPE"), -1);
  // Exactly eight characters, so it passes the length check and is refused at the backslash, which
  // is not a digit.
  EXPECT_EQ(ParsePipeName("PIPE00\\x"), -1);
}

}  // namespace
}  // namespace plat::usb
