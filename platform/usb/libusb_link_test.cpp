/*
 * Checks the choice among fixed USB candidates, the translation of libusb error codes, and the
 * opening of absent devices by name, by bus and address, and through a resolver. The first two
 * groups call plain functions on fixed data. The opening tests go through the real libusb entry
 * points, so they rely on no device having vendor id 0xFFFF with product id 0xFFFE, and on none at
 * bus 255, address 127.
 */
#include "platform/usb/libusb_link.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include "platform/base/win_types.h"
#include "platform/topology/namer.h"
#include "platform/topology/world_builder.h"
#include "platform/topology/world_source.h"
#include "platform/usb/usb_candidate.h"

namespace plat::usb {
namespace {

// Leaves path and interfaceGuid empty, since matching reads just the two ids and the instance. The
// default ids are those shared by candidates 0 and 2 below.
UsbDeviceName nameOf(const std::string& instance, uint16_t vid = 0x1234, uint16_t pid = 0x7000) {
  UsbDeviceName n;
  n.vendorId = vid;
  n.productId = pid;
  n.instance = instance;
  return n;
}

TEST(LibusbLink, CandidatesMatchIdsAndSerial) {
  // Candidates 0 and 2 share their ids, while 1 and 2 have serials that differ only in case.
  // "BBB2" with product 0x7000 must therefore pass over index 1 on its product id and reach index
  // 2.
  const std::vector<UsbCandidate> two = {
      {1, 4, 0x1234, 0x7000, "AAA1"},
      {1, 9, 0x1234, 0x7001, "BBB2"},
      {2, 3, 0x1234, 0x7000, "bbb2"},
  };
  struct Case {
    const char* what;
    UsbDeviceName name;
    int expected;
  };
  const Case cases[] = {
      {"serial", nameOf("AAA1"), 0},
      {"serial in another case", nameOf("BBB2"), 2},
      {"serial of another product", nameOf("BBB2", 0x1234, 0x7001), 1},
      {"unknown serial", nameOf("CCC3"), -1},
      {"port form, several alike", nameOf("5&1a2b&0&3"), -1},
      {"port form, one alike", nameOf("5&1a2b&0&3", 0x1234, 0x7001), 1},
      {"no such ids", nameOf("AAA1", 0xFFFF, 0x0001), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SelectUsbCandidate(two, c.name), c.expected);
  }
}

TEST(LibusbLink, LibusbErrorsBecomeWindowsErrors) {
  struct Case {
    int code;
    uint32_t error;
  };
  const Case cases[] = {
      {LIBUSB_ERROR_ACCESS, kErrorAccessDenied},  // no permission on the device node
      {LIBUSB_ERROR_NOT_FOUND, kErrorFileNotFound},
      {LIBUSB_ERROR_NO_DEVICE, kErrorFileNotFound},
      {LIBUSB_ERROR_BUSY, kErrorBusy},
      {LIBUSB_ERROR_PIPE, kErrorGenFailure},
      {LIBUSB_ERROR_TIMEOUT, kErrorSemTimeout},
      {LIBUSB_ERROR_IO, kErrorGenFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(WinErrorOfLibusb(c.code), c.error);
  }
  // The Windows number is the same for a stall and an I/O failure, so the stall is checked through
  // its bus status as well.
  EXPECT_EQ(UsbStatusOfLibusb(LIBUSB_ERROR_PIPE), UsbStatus::kStall);
  EXPECT_EQ(UsbStatusOfLibusb(LIBUSB_ERROR_NO_DEVICE), UsbStatus::kNoDevice);
  EXPECT_EQ(UsbStatusOfLibusb(LIBUSB_ERROR_ACCESS), UsbStatus::kAccessDenied);
}

TEST(LibusbLink, ADeviceThatIsNotThereDoesNotOpen) {
  uint32_t error = 0;
  EXPECT_EQ(OpenLibusbLink(nameOf("NOSUCHSERIAL", 0xFFFF, 0xFFFE), &error), nullptr);
  EXPECT_EQ(error, kErrorFileNotFound);
  // Cleared before the next call, so that the code left by the previous open cannot satisfy the
  // check.
  error = 0;
  EXPECT_EQ(OpenLibusbLink(255, 127, &error), nullptr);
  EXPECT_EQ(error, kErrorFileNotFound);
  UsbLinkResolver resolver = LibusbLinkResolver();
  error = 0;
  EXPECT_EQ(resolver(nameOf("X", 0xFFFF, 0xFFFE), &error), nullptr);
  EXPECT_EQ(error, kErrorFileNotFound);
}

// The resolver the linux backend installs: a listed device that libusb cannot
// find (or may not open) is not found, and nothing breaks.
TEST(LibusbLink, WorldBoundResolverFindsNoAbsentDevice) {
  topo::UsbWorldBuilder b;
  int root = b.AddHostController(0, topo::HostControllerKind::kEhci, 4);
  topo::DeviceSpec spec;
  spec.vendorId = 0xFFFF;
  spec.productId = 0xFFFE;
  spec.serialNumber = "NOSUCHSERIAL";
  b.AddDevice(root, 1, topo::MakeDevice(spec));
  // Same ids as the first device but without a serial number, so both kinds of listed device go
  // through the resolver.
  spec.serialNumber = "";
  b.AddDevice(root, 2, topo::MakeDevice(spec));
  auto world = b.Snapshot();
  auto source = std::make_shared<const topo::FixedWorldSource>(world);
  UsbLinkResolver resolver = MakeWorldBoundResolver(source, LibusbLinkResolver());
  topo::UsbNamer namer(*world);
  for (size_t d = 0; d < 2; ++d) {
    std::string name = namer.Device(d).usb.symbolicName;
    name[1] = '\\';
    uint32_t error = 0;
    EXPECT_EQ(resolver(ParseVendorPath(name).device, &error), nullptr) << name;
    EXPECT_EQ(error, kErrorFileNotFound);
  }
}

}  // namespace
}  // namespace plat::usb
