// The USB test device as a program meets it on the rig: listed in the USB
// world with its descriptors, opened by its symbolic name and pipe names
// through plat::CreateFile, and gone cleanly when it leaves its port.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/device/backend.h"
#include "platform/device/handle.h"
#include "platform/topology/namer.h"
#include "platform/topology/usb_model.h"
#include "platform/topology/world_source.h"
#include "platform/usb/usb_device_name.h"
#include "platform/usb/usb_link_resolver.h"
#include "platform/usb/vendor_ioctl.h"
#include "platform/usb/vendor_opener.h"
#include "sim/rig/rig.h"
#include "sim/rig/rig_file.h"
#include "sim/rig/sim_backend.h"
#include "sim/storage/temp_folder_for_test.h"
#include "sim/testdev/usb_test_device.h"

namespace sim {
namespace {

using plat::HANDLE;
using plat::kInvalidHandleValue;

// testdev gives no product id and the tests find it as 0x7000, so that is the default of its kind.
// slowdev has its own id but no serial number, and sits on the controller that is not enhanced.
// The stick and the keyboard are there as USB devices that must not open as test devices.
const char kBench[] = R"(
[rig]
name = usbbench

[controller usb0]
index = 0
enhanced = no
ports = 2

[controller usb1]
index = 1
ports = 4

[hub hub1]
on = usb1:2
ports = 4

[device testdev]
kind = testdevice
on = hub1:3
serial = TD0001

[device slowdev]
kind = testdevice
on = usb0:2
pid = 0x7001

[device stick]
kind = stick
on = usb1:1
vid = 0x1234
pid = 0x5678
serial = ST0001
capacity = 4M

[device kbd]
kind = keyboard
on = usb0:1
vid = 0x1234
pid = 0x0101
)";

// Positions in the device's pipe list, which are also the numbers in the names PIPE00, PIPE01 and
// PIPE02.
constexpr int kBulkInPipe = 0, kBulkOutPipe = 1, kInterruptInPipe = 2;

// The top byte is widened to unsigned before the shift; as a promoted int, a value of 0x80 or more
// shifted by 24 would reach the sign bit.
uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Builds a 31-byte command block wrapper as in USB bulk-only transport: signature, tag and data
// length, low byte first, then the direction flag 0x80 for data to the host. Byte 14 gives a
// command of 2 bytes, which hold the offset, low byte first: 48 becomes 0x30 0x00.
std::array<uint8_t, 31> commandBlock(uint32_t tag, uint32_t length, bool in, uint16_t offset) {
  std::array<uint8_t, 31> c{};
  auto put = [&c](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) c[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 0x43425355);
  put(4, tag);
  put(8, length);
  c[12] = in ? 0x80 : 0x00;
  c[14] = 2;
  c[15] = static_cast<uint8_t>(offset);
  c[16] = static_cast<uint8_t>(offset >> 8);
  return c;
}

// Each test has to close what it opens: the number of open handles is taken at the end of SetUp
// and compared in TearDown.
class RigTestDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    RigDescription d;
    std::string error;
    ASSERT_TRUE(ParseRigText(kBench, "usbbench.ini", d, &error)) << error;
    Rig::Options o;
    o.stateFolder = folder_.Path();
    o.ticker = false;
    rig_ = Rig::Create(d, o, &error);
    ASSERT_TRUE(rig_) << error;
    InstallRig(rig_);
    plat::usb::RegisterVendorDeviceOpener();
    handles_ = plat::OpenHandleCount();
  }
  // The opener, link resolver, backend and topology source are process-wide and are cleared before
  // the rig is released. The handle count comes first, while the rig still exists.
  void TearDown() override {
    EXPECT_EQ(plat::OpenHandleCount(), handles_);
    plat::SetOpener("usb-vendor", nullptr);
    plat::usb::SetUsbLinkResolver(nullptr);
    plat::dev::SetBackend(nullptr);
    plat::topo::SetUsbWorldSource(nullptr);
    rig_.reset();
  }

  // The device of `world` with the product id, or null.
  const plat::topo::UsbDevice* DeviceOf(const plat::topo::UsbWorld& world, uint16_t productId,
                                        size_t* index = nullptr) {
    // The result points into the caller's snapshot, so the snapshot must be kept for as long as
    // the pointer is used. The first match wins, which is enough as the bench's product ids
    // differ.
    for (size_t i = 0; i < world.devices.size(); ++i) {
      if (world.devices[i].ProductId() == productId) {
        if (index) *index = i;
        return &world.devices[i];
      }
    }
    return nullptr;
  }

  // The name a program opens: the registry's "\??\..." symbolic name with its
  // second character made '\'.
  std::string VendorName(uint16_t productId) {
    auto world = rig_->Topology();
    size_t index = 0;
    // An empty name means that no such device is listed; callers that expect a failed open must
    // rule this out first, or they would test the wrong thing.
    if (!DeviceOf(*world, productId, &index)) return {};
    std::string name = plat::topo::UsbNamer(*world).Device(index).usb.symbolicName;
    name[1] = '\\';
    return name;
  }

  HANDLE Open(const std::string& path) {
    return plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite,
                            plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
  }

  // A standard GET_DESCRIPTOR through CONTROL_TRANSFER; the reply comes back
  // at the start of the buffer.
  bool GetDescriptor(HANDLE h, uint8_t type, uint16_t length, std::vector<uint8_t>& out) {
    // The setup packet goes in at the front and the reply is written over it, so the buffer has
    // room for both.
    std::vector<uint8_t> buffer(plat::usb::kSetupPacketSize + length);
    // 0x80 is a standard request to the device with data to the host, and 6 is GET_DESCRIPTOR. The
    // type goes in the high byte of the value: type 1, the device descriptor, gives 0x0100.
    plat::usb::WriteSetupPacket({0x80, 6, static_cast<uint16_t>(type << 8), 0, length},
                                buffer.data());
    uint32_t n = 0;
    bool ok = plat::DeviceIoControl(h, plat::usb::CONTROL_TRANSFER, buffer.data(),
                                    static_cast<uint32_t>(buffer.size()), buffer.data(),
                                    static_cast<uint32_t>(buffer.size()), &n);
    out.assign(buffer.begin(), buffer.begin() + n);
    return ok;
  }

  plat::ScopedFakeClock clock_;
  TempFolder folder_;
  std::shared_ptr<Rig> rig_;
  size_t handles_ = 0;
};

// The topology and the open device must tell the same story: what the handle returns is compared
// byte for byte with the descriptors in the snapshot.
TEST_F(RigTestDevice, ListedWithTheDescriptorsItAnswers) {
  auto world = rig_->Topology();
  const plat::topo::UsbDevice* device = DeviceOf(*world, 0x7000);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->serialNumber, "TD0001");
  EXPECT_EQ(device->speed, plat::topo::UsbSpeed::kHigh);
  EXPECT_EQ(device->StringText(device->ProductIndex()), "USB Test Device");
  ASSERT_EQ(device->pipes.size(), 6u);
  // Byte 2 is the endpoint address, with bit 7 set for data to the host: 0x81 and 0x83 are inputs,
  // 0x02 is an output.
  EXPECT_EQ(device->pipes[kBulkInPipe].endpointDescriptor[2], 0x81);
  EXPECT_EQ(device->pipes[kBulkOutPipe].endpointDescriptor[2], 0x02);
  EXPECT_EQ(device->pipes[kInterruptInPipe].endpointDescriptor[2], 0x83);

  std::string name = VendorName(0x7000);
  HANDLE h = Open(name);
  ASSERT_NE(h, kInvalidHandleValue) << name << " " << plat::GetLastError();
  std::vector<uint8_t> got;
  ASSERT_TRUE(GetDescriptor(h, 1, 18, got));
  EXPECT_EQ(got,
            std::vector<uint8_t>(device->deviceDescriptor.begin(), device->deviceDescriptor.end()));
  std::vector<uint8_t> config(256);
  uint32_t n = 0;
  ASSERT_TRUE(plat::DeviceIoControl(h, plat::usb::GET_CONFIG_DESCRIPTOR, config.data(), 256,
                                    config.data(), 256, &n));
  // Cut to the returned length, because the vector comparison counts the unused tail too.
  config.resize(n);
  EXPECT_EQ(config, device->configDescriptor);
  plat::CloseHandle(h);

  // On a USB 1.1 controller it runs at full speed, with full-speed packets.
  const plat::topo::UsbDevice* slow = DeviceOf(*world, 0x7001);
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->speed, plat::topo::UsbSpeed::kFull);
  ASSERT_EQ(slow->pipes.size(), 6u);
  // Byte 4 is the low byte of the maximum packet size.
  EXPECT_EQ(slow->pipes[kBulkInPipe].endpointDescriptor[4], 64);
  h = Open(VendorName(0x7001));  // no serial number: the port form of the name
  ASSERT_NE(h, kInvalidHandleValue) << plat::GetLastError();
  ASSERT_TRUE(plat::DeviceIoControl(h, plat::usb::GET_CONFIG_DESCRIPTOR, config.data(), 256,
                                    config.data(), 256, &n));
  EXPECT_EQ(std::vector<uint8_t>(config.begin(), config.begin() + n), slow->configDescriptor);
  plat::CloseHandle(h);
}

// The bench's bulk/interrupt loop over the pipes opened by name.
TEST_F(RigTestDevice, BulkLoopAndInterruptReportsThroughPipeNames) {
  const std::string name = VendorName(0x7000);
  HANDLE dev = Open(name);
  HANDLE in = Open(name + "\\" + plat::usb::PipeName(kBulkInPipe));
  HANDLE out = Open(name + "\\PIPE01");
  HANDLE irq = Open(name + "\\pipe02");  // pipe names in any case
  ASSERT_NE(dev, kInvalidHandleValue);
  ASSERT_NE(in, kInvalidHandleValue);
  ASSERT_NE(out, kInvalidHandleValue);
  ASSERT_NE(irq, kInvalidHandleValue);
  // The interrupt reports carry one running byte count that goes on from report to report: the
  // first holds 0 to 12, the second starts at 13. It is therefore kept outside the loop.
  uint8_t counter = 0;
  for (uint32_t round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    uint8_t report[13];
    uint32_t done = 0;
    ASSERT_TRUE(plat::ReadFile(irq, report, sizeof report, &done));
    ASSERT_EQ(done, 13u);
    for (uint8_t b : report) EXPECT_EQ(b, counter++);

    // Lengths go 100, 150, 200, 250 and offsets 0, 16, 32, 48, so the rounds overlap in the
    // device's memory. The data pattern includes the round, and leftovers of an earlier round
    // would show.
    const uint32_t length = 100 + 50 * round;
    const uint16_t offset = static_cast<uint16_t>(16 * round);
    std::vector<uint8_t> data(length);
    for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7 + round);
    // Even tags mark the writes and odd ones the reads, so a status can be matched to its own
    // command.
    auto cbw = commandBlock(2 * round, length, false, offset);
    ASSERT_TRUE(plat::WriteFile(out, cbw.data(), 31, &done));
    ASSERT_TRUE(plat::WriteFile(out, data.data(), length, &done));
    ASSERT_EQ(done, length);
    uint8_t csw[13] = {};
    // Each command has three phases in fixed order: wrapper, data, status. The 13-byte status must
    // be fetched before the next wrapper is sent, or it would be read in place of data.
    ASSERT_TRUE(plat::ReadFile(in, csw, 13, &done));
    EXPECT_EQ(le32(csw + 4), 2 * round);
    EXPECT_EQ(csw[12], 0);

    cbw = commandBlock(2 * round + 1, length, true, offset);
    ASSERT_TRUE(plat::WriteFile(out, cbw.data(), 31, &done));
    std::vector<uint8_t> back(length);
    ASSERT_TRUE(plat::ReadFile(in, back.data(), length, &done));
    ASSERT_EQ(done, length);
    EXPECT_EQ(back, data);
    ASSERT_TRUE(plat::ReadFile(in, csw, 13, &done));
    EXPECT_EQ(le32(csw), 0x53425355u);
    EXPECT_EQ(le32(csw + 4), 2 * round + 1);
    // Residue 0 says that the full length was transferred; byte 12 is the status, with 0 for
    // success.
    EXPECT_EQ(le32(csw + 8), 0u);
    EXPECT_EQ(csw[12], 0);
  }
  // Four rounds of one write and one read make 8; data and status transfers are not counted.
  EXPECT_EQ(rig_->TestDevice("testdev")->GetCounters().commandBlocks, 8u);
  // A pipe moves data one way only; the device handle moves none.
  uint8_t byte = 0;
  uint32_t done = 0;
  EXPECT_FALSE(plat::WriteFile(in, &byte, 1, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidFunction);
  EXPECT_FALSE(plat::ReadFile(dev, &byte, 1, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidFunction);
  for (HANDLE h : {irq, out, in, dev}) plat::CloseHandle(h);
}

TEST_F(RigTestDevice, NamesOfNoTestDeviceDoNotOpen) {
  const std::string name = VendorName(0x7000);
  std::string otherSerial = name;
  // Same length and form as the real serial, so nothing but the device lookup can reject the name.
  otherSerial.replace(otherSerial.find("TD0001"), 6, "TD0002");
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"another serial number", otherSerial}, {"a pipe the configuration lacks", name + "\\PIPE06"},
      {"no pipe name", name + "\\QUEUE00"},   {"the stick", VendorName(0x5678)},
      {"the keyboard", VendorName(0x0101)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.path.empty());
    // Cleared for each case, as the code left by the previous failure would satisfy the check.
    plat::SetLastError(0);
    EXPECT_EQ(Open(c.path), kInvalidHandleValue) << c.path;
    EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
  }
}

// A handle belongs to the connection it was opened on, not to the device's name. After a replug
// the same name opens again while the older handles stay dead.
TEST_F(RigTestDevice, APulledDeviceFailsCleanlyAndComesBackAsANewConnection) {
  const std::string name = VendorName(0x7000);
  HANDLE dev = Open(name);
  HANDLE irq = Open(name + "\\PIPE02");
  ASSERT_NE(dev, kInvalidHandleValue);
  ASSERT_NE(irq, kInvalidHandleValue);
  int nodesChanged = 0;
  int listener = rig_->AddNoticeListener([&nodesChanged](const plat::dev::DeviceNotice& n) {
    nodesChanged += n.kind == plat::dev::NoticeKind::kNodesChanged;
  });

  ASSERT_TRUE(rig_->Unplug("testdev"));
  EXPECT_EQ(nodesChanged, 1);
  EXPECT_FALSE(DeviceOf(*rig_->Topology(), 0x7000));
  std::vector<uint8_t> got;
  EXPECT_FALSE(GetDescriptor(dev, 1, 18, got));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorDeviceNotConnected);
  uint8_t report[13];
  // Starts at 99 to show that a failed read sets the count to 0 and does not leave it alone.
  uint32_t done = 99;
  EXPECT_FALSE(plat::ReadFile(irq, report, sizeof report, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorDeviceNotConnected);
  // New opens report that the name is not found, whereas old handles report a lost connection.
  EXPECT_EQ(Open(name), kInvalidHandleValue);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);

  // Plugged again it opens anew; the old handles stay on the old connection.
  ASSERT_TRUE(rig_->Plug("testdev"));
  EXPECT_FALSE(GetDescriptor(dev, 1, 18, got));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorDeviceNotConnected);
  HANDLE again = Open(name);
  ASSERT_NE(again, kInvalidHandleValue);
  EXPECT_TRUE(GetDescriptor(again, 1, 18, got));
  EXPECT_EQ(got.size(), 18u);
  for (HANDLE h : {again, irq, dev}) plat::CloseHandle(h);
  rig_->RemoveNoticeListener(listener);
}

TEST_F(RigTestDevice, ADeviceThatVanishesLeavesItsPort) {
  const std::string name = VendorName(0x7000);
  HANDLE in = Open(name + "\\PIPE00");
  ASSERT_NE(in, kInvalidHandleValue);
  // Lets one transfer through and drops off in the second. That one gets kErrorGenFailure, and the
  // reads after it get kErrorDeviceNotConnected.
  rig_->TestDevice("testdev")->VanishAfter(1);
  std::vector<uint8_t> buffer(512);
  uint32_t done = 0;
  EXPECT_TRUE(plat::ReadFile(in, buffer.data(), 512, &done));   // counter data between commands
  EXPECT_FALSE(plat::ReadFile(in, buffer.data(), 512, &done));  // it drops off in this one
  EXPECT_EQ(plat::GetLastError(), plat::kErrorGenFailure);
  // Nobody called Unplug: the device vanishing is enough for the rig to take it off its port and
  // out of the topology.
  EXPECT_FALSE(rig_->IsPlugged("testdev"));
  EXPECT_FALSE(DeviceOf(*rig_->Topology(), 0x7000));
  EXPECT_FALSE(plat::ReadFile(in, buffer.data(), 512, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorDeviceNotConnected);
  EXPECT_EQ(Open(name), kInvalidHandleValue);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
  plat::CloseHandle(in);
}

TEST_F(RigTestDevice, NothingOpensOnceTheRigIsGone) {
  // The name has to be built while the rig can still supply its topology.
  const std::string name = VendorName(0x7000);
  plat::dev::SetBackend(nullptr);
  plat::topo::SetUsbWorldSource(nullptr);
  std::weak_ptr<Rig> weak = rig_;
  rig_.reset();
  // Expiry proves that nothing else, such as the vendor opener still registered here, keeps the
  // rig alive. The opener then has to answer for a rig that no longer exists.
  ASSERT_TRUE(weak.expired());
  EXPECT_EQ(Open(name), kInvalidHandleValue);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
}

}  // namespace
}  // namespace sim
