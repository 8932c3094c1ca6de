// The USB/IP server in-process: a client speaking the protocol as the usbip
// tool and vhci-hcd do imports the rig's drives and its test device.
#include "sim/usbip/usbip_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/linux/medium_eject.h"
#include "sim/flashctl/flash_emulation_factory.h"
#include "sim/rig/rig.h"
#include "sim/rig/rig_file.h"
#include "sim/storage/scsi_sense.h"
#include "sim/storage/temp_folder_for_test.h"
#include "sim/testdev/usb_test_device.h"
#include "sim/usbip/rig_exports.h"
#include "sim/usbip/usbip_client_for_test.h"

namespace sim::usbip {
namespace {

using Client = UsbipClientForTest;

const char kRig[] = R"(
[rig]
name = usbipbench
[controller usb0]
index = 0
ports = 4
[controller usb1]
index = 1
enhanced = no
ports = 2
[hub hub1]
on = usb0:1
ports = 4
[device flash1]
kind = flash
on = hub1:1
profile = qx7150-small
serial = 00000000F001
[device flash2]
kind = flash
on = hub1:2
profile = qx7150-small
serial = 00000000F002
fault_drop_on = 56
[device testdev]
kind = testdevice
on = hub1:3
serial = TD0001
[device flash3]
kind = flash
on = usb1:1
profile = qx7150-small
serial = 00000000F003
)";

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kRequestSense = 0x03;

std::vector<uint8_t> Rw10(uint8_t op, uint32_t lba, uint16_t count) {
  return {op,
          0,
          static_cast<uint8_t>(lba >> 24),
          static_cast<uint8_t>(lba >> 16),
          static_cast<uint8_t>(lba >> 8),
          static_cast<uint8_t>(lba),
          0,
          static_cast<uint8_t>(count >> 8),
          static_cast<uint8_t>(count),
          0};
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return GetBe32(b.data() + at);
}

class UsbipServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFlashControllerEmulation();
    RigDescription d;
    std::string error;
    ASSERT_TRUE(ParseRigText(kRig, "usbipbench.ini", d, &error)) << error;
    Rig::Options o;
    o.stateFolder = folder_.Path();
    rig_ = Rig::Create(d, o, &error);
    ASSERT_TRUE(rig_) << error;
    server_ = std::make_unique<UsbipServer>(MakeRigExports(rig_));
    ASSERT_TRUE(server_->Start(0, &error)) << error;
  }
  void TearDown() override {
    if (server_) server_->Stop();
    server_.reset();
    rig_.reset();
    RegisterEmulationFactory("flash", {});
  }

  // Imports the device and enumerates it as the kernel does: the device
  // descriptor, then SET_CONFIGURATION 1.
  std::unique_ptr<Client> Attached(const std::string& busid) {
    auto c = std::make_unique<Client>(server_->Port());
    EXPECT_EQ(c->Import(busid), kOpOk) << busid;
    Client::Reply r = c->Control(0x80, 0x06, 0x0100, 0, 18);
    EXPECT_EQ(r.Status(), 0);
    EXPECT_EQ(r.data.size(), 18u);
    EXPECT_EQ(c->Control(0x00, 0x09, 1, 0, 0).Status(), 0);
    return c;
  }

  plat::ScopedFakeClock clock_;
  TempFolder folder_;
  std::shared_ptr<Rig> rig_;
  std::unique_ptr<UsbipServer> server_;
};

TEST_F(UsbipServerTest, DeviceListShowsTheDrivesAndTheTestDeviceWithTheirPlaces) {
  Client c(server_->Port());
  uint32_t status = 99;
  std::vector<DeviceRecord> list = c.DevList(&status);
  EXPECT_EQ(status, kOpOk);
  ASSERT_EQ(list.size(), 4u);
  struct Want {
    const char* busid;
    const char* device;
    uint32_t speed;
    uint8_t cls;
  } want[] = {{"1-1.1", "flash1", kSpeedHigh, 0x08},
              {"1-1.2", "flash2", kSpeedHigh, 0x08},
              {"1-1.3", "testdev", kSpeedHigh, 0xFF},
              {"2-1", "flash3", kSpeedFull, 0x08}};
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(want[i].busid);
    EXPECT_EQ(list[i].busid, want[i].busid);
    EXPECT_NE(list[i].path.find(want[i].device), std::string::npos);
    EXPECT_EQ(list[i].speed, want[i].speed);
    ASSERT_EQ(list[i].interfaces.size(), 1u);
    EXPECT_EQ(list[i].interfaces[0].cls, want[i].cls);
    if (want[i].cls == 0x08) {
      UsbIdentity id = rig_->Storage(want[i].device)->ActiveIdentity();
      EXPECT_EQ(list[i].idVendor, id.vendorId);
      EXPECT_EQ(list[i].idProduct, id.productId);
      EXPECT_EQ(list[i].interfaces[0].subClass, 0x06);
      EXPECT_EQ(list[i].interfaces[0].protocol, 0x50);
    }
  }
  EXPECT_TRUE(c.ClosedByServer());  // a device list ends the connection
}

TEST_F(UsbipServerTest, ImportedDriveEnumeratesAndAnswersInquiryAndReadCapacity) {
  Client c(server_->Port());
  DeviceRecord record;
  ASSERT_EQ(c.Import("1-1.1", &record), kOpOk);
  EXPECT_EQ(record.busid, "1-1.1");
  EXPECT_EQ(record.interfaces.size(), 0u);  // the import reply has no interface list
  UsbIdentity id = rig_->Storage("flash1")->ActiveIdentity();

  Client::Reply dd = c.Control(0x80, 0x06, 0x0100, 0, 64);
  ASSERT_EQ(dd.data.size(), 18u);
  EXPECT_EQ(dd.data[8] | dd.data[9] << 8, id.vendorId);
  Client::Reply config = c.Control(0x80, 0x06, 0x0200, 0, 255);
  ASSERT_EQ(config.data.size(), 32u);
  EXPECT_EQ(config.data[14], 0x08);                        // mass storage
  EXPECT_EQ(config.data[22] | config.data[23] << 8, 512);  // high-speed bulk packets
  Client::Reply serial = c.Control(0x80, 0x06, 0x0300 | dd.data[16], 0x0409, 255);
  ASSERT_EQ(serial.data.size(), 2 + 2 * id.serialNumber.size());
  EXPECT_EQ(serial.data[2], id.serialNumber[0]);
  EXPECT_EQ(c.Control(0x80, 0x06, 0x0700, 0, 9).Status(), kUrbStall);  // no such descriptor

  // Bulk endpoints answer only once the device is configured.
  EXPECT_EQ(c.Urb(0x81, 13).Status(), kUrbProtocol);
  ASSERT_EQ(c.Control(0x00, 0x09, 1, 0, 0).Status(), 0);
  Client::Reply maxLun = c.Control(0xA1, 0xFE, 0, 0, 1);
  ASSERT_EQ(maxLun.data.size(), 1u);
  EXPECT_EQ(maxLun.data[0], rig_->Storage("flash1")->ActiveLuns().size() - 1);

  Client::Scsi inquiry = c.Command({kInquiry, 0, 0, 0, 36, 0}, 36);
  ASSERT_TRUE(inquiry.ok);
  EXPECT_EQ(inquiry.status, 0);
  EXPECT_EQ(inquiry.residue, 0u);
  ASSERT_EQ(inquiry.data.size(), 36u);
  EXPECT_EQ(inquiry.data[0] & 0x1F, 0);
  LunConfig lun = rig_->Storage("flash1")->ActiveLuns()[0];
  EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 8 + lun.vendor.size()),
            lun.vendor);

  Client::Scsi capacity = c.Command({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
  ASSERT_TRUE(capacity.ok);
  EXPECT_EQ(capacity.status, 0);
  ASSERT_EQ(capacity.data.size(), 8u);
  EXPECT_EQ(uint64_t{Be32(capacity.data, 0)} + 1, lun.sectorCount);
  EXPECT_EQ(Be32(capacity.data, 4), 512u);
}

TEST_F(UsbipServerTest, WriteThenReadRoundTripReachesTheDrivesImage) {
  auto c = Attached("1-1.1");
  std::vector<uint8_t> sectors(1024);
  for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<uint8_t>(i * 7 + 3);
  Client::Scsi w = c->Command(Rw10(0x2A, 100, 2), 0, sectors);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.residue, 0u);
  Client::Scsi r = c->Command(Rw10(0x28, 100, 2), 1024);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.data, sectors);
  std::shared_ptr<MassStorageDevice> storage = rig_->Storage("flash1");
  std::vector<uint8_t> image(1024);
  ASSERT_TRUE(storage->PeekSectors(storage->Generation(), 0, 100, 2, image.data()));
  EXPECT_EQ(image, sectors);
}

TEST_F(UsbipServerTest, VendorCommandReachesTheFlashController) {
  auto c = Attached("1-1.1");
  std::vector<uint8_t> cdb = {0x06, 0x56, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Client::Scsi id = c->Command(cdb, 512);
  ASSERT_TRUE(id.ok);
  EXPECT_EQ(id.status, 0);
  // The same command sent straight to the drive gives the same bytes.
  std::shared_ptr<MassStorageDevice> storage = rig_->Storage("flash1");
  std::vector<uint8_t> direct(512);
  plat::dev::ScsiCommand command;
  std::copy(cdb.begin(), cdb.end(), command.cdb);
  command.cdbLength = 16;
  command.buffer = direct.data();
  command.length = 512;
  ASSERT_EQ(storage->Execute(command, storage->Generation()).status, 0);
  direct.resize(id.data.size());
  EXPECT_EQ(id.data, direct);
  EXPECT_EQ(id.residue, 512u - id.data.size());
}

TEST_F(UsbipServerTest, FailedCommandHandsItsSenseToTheRequestSenseThatFollows) {
  auto c = Attached("1-1.1");
  LunConfig lun = rig_->Storage("flash1")->ActiveLuns()[0];
  struct Case {
    const char* what;
    std::vector<uint8_t> cdb;
    uint32_t length;
    uint8_t key, asc;
  } cases[] = {
      {"unknown opcode", {0x1C, 0, 0, 0, 0, 0}, 0, 0x5, 0x20},
      {"read past the end", Rw10(0x28, static_cast<uint32_t>(lun.sectorCount), 1), 512, 0x5, 0x21},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Client::Scsi failed = c->Command(k.cdb, k.length);
    ASSERT_TRUE(failed.ok);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.residue, k.length);
    Client::Scsi sense = c->Command({kRequestSense, 0, 0, 0, 18, 0}, 18);
    ASSERT_TRUE(sense.ok);
    EXPECT_EQ(sense.status, 0);
    ASSERT_EQ(sense.data.size(), 18u);
    EXPECT_EQ(sense.data[0], 0x70);
    EXPECT_EQ(sense.data[2] & 0x0F, k.key);
    EXPECT_EQ(sense.data[12], k.asc);
    // It was handed over once.
    Client::Scsi again = c->Command({kRequestSense, 0, 0, 0, 18, 0}, 18);
    ASSERT_TRUE(again.ok);
    ASSERT_GE(again.data.size(), 13u);
    EXPECT_EQ(again.data[2] & 0x0F, 0);
  }
}

TEST_F(UsbipServerTest, BadCommandBlockStallsBothPipesUntilResetRecovery) {
  std::vector<uint8_t> wrongSignature(31, 0);
  std::vector<uint8_t> tooShort(20, 0);
  Client::PutLe32(tooShort, 0, 0x43425355);
  std::vector<uint8_t> longCommand(31, 0);
  Client::PutLe32(longCommand, 0, 0x43425355);
  longCommand[14] = 17;
  for (const auto& cbw : {wrongSignature, tooShort, longCommand}) {
    auto c = Attached("1-1.1");
    EXPECT_EQ(c->Urb(0x02, static_cast<uint32_t>(cbw.size()), cbw).Status(), 0);
    EXPECT_EQ(c->Urb(0x81, 13).Status(), kUrbStall);
    Client::Reply status = c->Control(0x82, 0x00, 0, 0x81, 2);
    ASSERT_EQ(status.data.size(), 2u);
    EXPECT_EQ(status.data[0], 1);  // halted
    // Clearing the halt alone does not do: the transport wants its reset first.
    EXPECT_EQ(c->Control(0x02, 0x01, 0, 0x81, 0).Status(), 0);
    EXPECT_EQ(c->Urb(0x81, 13).Status(), kUrbStall);
    EXPECT_EQ(c->Control(0x21, 0xFF, 0, 0, 0).Status(), 0);
    EXPECT_EQ(c->Control(0x02, 0x01, 0, 0x81, 0).Status(), 0);
    EXPECT_EQ(c->Control(0x02, 0x01, 0, 0x02, 0).Status(), 0);
    Client::Scsi inquiry = c->Command({kInquiry, 0, 0, 0, 36, 0}, 36);
    EXPECT_TRUE(inquiry.ok);
    EXPECT_EQ(inquiry.status, 0);
  }
}

TEST_F(UsbipServerTest, UnlinkTakesBackAWaitingUrbAndAnswersZeroForAFinishedOne) {
  auto c = Attached("1-1.1");
  // A status read before any command waits (the drive answers NAK).
  uint32_t waiting = c->Submit(0x81, 13);
  EXPECT_TRUE(c->Quiet());
  c->Unlink(waiting);
  Client::Reply unlinked = c->Next();
  ASSERT_TRUE(unlinked.received);
  EXPECT_EQ(unlinked.header.command, kRetUnlink);
  EXPECT_EQ(unlinked.Status(), kUrbUnlinked);
  EXPECT_TRUE(c->Quiet());  // and no RET_SUBMIT for it
  // The unlinked read does not take the next status.
  Client::Scsi inquiry = c->Command({kInquiry, 0, 0, 0, 36, 0}, 36);
  EXPECT_TRUE(inquiry.ok);
  EXPECT_EQ(inquiry.status, 0);

  uint32_t finished = c->Submit(0x80, 18, {}, {0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0});
  ASSERT_EQ(c->Next().header.seqnum, finished);
  c->Unlink(finished);
  Client::Reply late = c->Next();
  EXPECT_EQ(late.header.command, kRetUnlink);
  EXPECT_EQ(late.Status(), 0);
}

TEST_F(UsbipServerTest, BadOperationRequestsGetAnErrorAndTheServerGoesOn) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint16_t replyCode;
    uint32_t status;
  } cases[] = {
      {"unknown operation", {0x01, 0x11, 0x80, 0x99, 0, 0, 0, 0}, 0x0099, kOpError},
      {"another version", {0x01, 0x06, 0x80, 0x05, 0, 0, 0, 0}, 0x0005, kOpError},
      {"short request", {0x01, 0x11, 0x80}, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Client c(server_->Port());
    ASSERT_TRUE(c.Send(k.bytes));
    if (k.replyCode) {
      std::vector<uint8_t> reply;
      ASSERT_TRUE(c.Read(reply, kOpHeaderSize));
      OpHeader h = ParseOpHeader(reply.data());
      EXPECT_EQ(h.code, k.replyCode);
      EXPECT_EQ(h.status, k.status);
      EXPECT_TRUE(c.ClosedByServer());
    }
  }
  Client unknown(server_->Port());
  EXPECT_EQ(unknown.Import("9-9"), kOpNoDevice);
  Client first(server_->Port());
  ASSERT_EQ(first.Import("1-1.1"), kOpOk);
  Client second(server_->Port());
  EXPECT_EQ(second.Import("1-1.1"), kOpDeviceBusy);
  // The server still lists its devices.
  Client after(server_->Port());
  EXPECT_EQ(after.DevList().size(), 4u);
}

TEST_F(UsbipServerTest, BadUrbMessagesEndTheirConnectionOnly) {
  {
    auto c = Attached("1-1.1");
    Client::Reply r = c->Urb(0x85, 64);  // the drive has no endpoint 5
    ASSERT_TRUE(r.received);
    EXPECT_EQ(r.Status(), kUrbStall);
    EXPECT_EQ(c->Control(0x80, 0x06, 0x0100, 0, 18).Status(), 0);  // still served
  }
  struct Case {
    const char* what;
    UrbHeader header;
  } cases[3];
  cases[0] = {"unknown command", {}};
  cases[0].header.command = 7;
  cases[1] = {"a transfer too large", {}};
  cases[1].header.command = kCmdSubmit;
  cases[1].header.direction = kDirIn;
  cases[1].header.ep = 1;
  cases[1].header.word[1] = 0x7FFFFFFF;
  cases[2] = {"an endpoint number out of range", {}};
  cases[2].header.command = kCmdSubmit;
  cases[2].header.ep = 99;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = Attached("1-1.1");
    std::vector<uint8_t> b;
    PutUrbHeader(b, k.header);
    ASSERT_TRUE(c->Send(b));
    EXPECT_TRUE(c->ClosedByServer());
  }
  // Cut off in the middle of a header: the next client imports the drive again.
  {
    auto c = Attached("1-1.1");
    ASSERT_TRUE(c->Send({0, 0, 0, 1, 0, 0}));
  }
  auto again = Attached("1-1.1");
  EXPECT_TRUE(again->Command({kInquiry, 0, 0, 0, 36, 0}, 36).ok);
}

TEST_F(UsbipServerTest, UnpluggedDriveEndsItsConnectionAndComesBackOnThePlug) {
  auto c = Attached("1-1.1");
  ASSERT_TRUE(rig_->Unplug("flash1"));
  EXPECT_TRUE(c->ClosedByServer());
  {
    Client list(server_->Port());
    EXPECT_EQ(list.DevList().size(), 3u);
  }
  {
    Client late(server_->Port());
    EXPECT_EQ(late.Import("1-1.1"), kOpNotAvailable);
  }
  ASSERT_TRUE(rig_->Plug("flash1"));
  auto back = Attached("1-1.1");
  EXPECT_TRUE(back->Command({kInquiry, 0, 0, 0, 36, 0}, 36).ok);
}

// The rig pulls a drive a short while after it ejected its medium; over
// USB/IP the pull ends the drive's connection (the client's host sees an
// unplug) and the drive, plugged back, can be imported again with its
// medium in place and its data kept.
TEST_F(UsbipServerTest, EjectedDriveIsPulledAfterAWhileAndCanBeImportedAgain) {
  const uint32_t pullMs = rig_->Description().ejectPullMs;
  std::vector<uint8_t> sector(512, 0x5A);
  {
    auto c = Attached("1-1.1");
    ASSERT_EQ(c->Command(Rw10(0x2A, 7, 1), 0, sector).status, 0);
    // A stop without eject keeps the drive on the bus.
    EXPECT_EQ(c->Command({0x1B, 0, 0, 0, 0x00, 0}, 0).status, 0);
    clock_->Advance(pullMs * 2);
    EXPECT_TRUE(c->Quiet());
    EXPECT_EQ(c->Command({0x1B, 0, 0, 0, 0x02, 0}, 0).status, 0);
    clock_->Advance(pullMs - 1);
    EXPECT_TRUE(c->Quiet());
    clock_->Advance(1);
    EXPECT_TRUE(c->ClosedByServer());
  }
  EXPECT_TRUE(rig_->IsPlugged("flash1"));
  auto again = Attached("1-1.1");
  EXPECT_EQ(again->Command({0x00, 0, 0, 0, 0, 0}, 0).status, 0);  // TEST UNIT READY
  Client::Scsi read = again->Command(Rw10(0x28, 7, 1), 512);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.data, sector);
  // The other drives stayed.
  auto other = Attached("1-1.2");
  EXPECT_TRUE(other->Command({kInquiry, 0, 0, 0, 36, 0}, 36).ok);
}

// Linux's sd driver locks the medium of a removable disk while the disk is
// open (PREVENT ALLOW MEDIUM REMOVAL, prevent), and the node that carries
// the linux backend's pass-through keeps it open; the rig's drive honours the
// lock and refuses an eject under it. The backend's eject unlocks the medium
// first: the drive ejects and the rig pulls it.
TEST_F(UsbipServerTest, LinuxEjectOfADiskTheKernelHoldsOpenIsPulled) {
  auto c = Attached("1-1.1");
  // What the kernel does on the open of the disk.
  ASSERT_EQ(c->Command({0x1E, 0, 0, 0, 0x01, 0}, 0).status, 0);
  // The pass-through over this connection: a failed command's sense comes
  // from REQUEST SENSE, as usb-storage fetches it.
  auto send = [&c](const plat::dev::ScsiCommand& command) {
    plat::dev::ScsiReply reply;
    Client::Scsi s =
        c->Command(std::vector<uint8_t>(command.cdb, command.cdb + command.cdbLength), 0);
    reply.ioDone = s.ok;
    if (s.ok && s.status != 0) {
      reply.status = kStatusCheckCondition;
      Client::Scsi sense = c->Command({kRequestSense, 0, 0, 0, 18, 0}, 18);
      reply.senseLength = static_cast<uint8_t>(sense.data.size());
      std::copy(sense.data.begin(), sense.data.end(), reply.sense);
    }
    return reply;
  };
  plat::dev::ScsiCommand eject;
  eject.cdb[0] = 0x1B;
  eject.cdb[4] = 0x02;
  eject.cdbLength = 6;
  plat::dev::ScsiReply r = plat::lnx::SendUnlockingEject(eject, send);
  ASSERT_TRUE(r.ioDone);
  EXPECT_EQ(r.status, 0) << "sense " << int(r.sense[2] & 0x0F) << "/" << int(r.sense[12]) << "/"
                         << int(r.sense[13]);
  clock_->Advance(rig_->Description().ejectPullMs);
  EXPECT_TRUE(c->ClosedByServer());
}

TEST_F(UsbipServerTest, DriveThatDropsOffInACommandEndsTheConnection) {
  auto c = Attached("1-1.2");
  std::vector<uint8_t> cbw(31, 0);
  Client::PutLe32(cbw, 0, 0x43425355);
  Client::PutLe32(cbw, 8, 512);
  cbw[12] = 0x80;
  cbw[14] = 16;
  cbw[15] = 0x06;
  cbw[16] = 0x56;  // the flash ID read it drops off in
  c->Submit(0x02, 31, cbw);
  EXPECT_TRUE(c->ClosedByServer());
  EXPECT_FALSE(rig_->IsPlugged("flash2"));
}

TEST_F(UsbipServerTest, DriveOnAFullSpeedPortHasFullSpeedPackets) {
  auto c = Attached("2-1");
  Client::Reply config = c->Control(0x80, 0x06, 0x0200, 0, 255);
  ASSERT_EQ(config.data.size(), 32u);
  EXPECT_EQ(config.data[22] | config.data[23] << 8, 64);
  EXPECT_EQ(config.data[29] | config.data[30] << 8, 64);
  std::vector<uint8_t> sector(512, 0x5A);
  ASSERT_EQ(c->Command(Rw10(0x2A, 8, 1), 0, sector).status, 0);
  EXPECT_EQ(c->Command(Rw10(0x28, 8, 1), 512).data, sector);
}

TEST_F(UsbipServerTest, TestDeviceAnswersControlBulkInterruptAndIsochronous) {
  auto c = Attached("1-1.3");
  std::shared_ptr<UsbTestDevice> device = rig_->TestDevice("testdev");

  // Control: the vendor loopback request.
  EXPECT_EQ(c->Control(0x40, 0x01, 0, 0, 4, {9, 8, 7, 6}).Status(), 0);
  EXPECT_EQ(c->Control(0xC0, 0x01, 0, 0, 4).data, (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_EQ(c->Control(0xC0, 0x77, 0, 0, 4).Status(), kUrbStall);

  // Bulk: the firmware's memory through command block wrappers.
  std::vector<uint8_t> block(64);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(200 - i);
  Client::Scsi w = c->Command({0x10, 0x00}, 0, block);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.status, 0);
  Client::Scsi r = c->Command({0x10, 0x00}, 64);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data, block);
  EXPECT_EQ(device->Memory()[0x10], 200);

  // A halted endpoint stalls until its halt is cleared.
  ASSERT_TRUE(device->Halt(0x81));
  EXPECT_EQ(c->Urb(0x81, 512).Status(), kUrbStall);
  EXPECT_EQ(c->Control(0x02, 0x01, 0, 0x81, 0).Status(), 0);
  EXPECT_EQ(c->Urb(0x81, 512).Status(), 0);  // counter data between commands

  // Interrupt: reports counting on, then what was written comes back.
  Client::Reply first = c->Urb(0x83, 64);
  ASSERT_EQ(first.data.size(), 13u);
  EXPECT_EQ(first.data[0], 0);
  EXPECT_EQ(first.data[12], 12);
  EXPECT_EQ(c->Urb(0x83, 64).data[0], 13);
  EXPECT_EQ(c->Urb(0x04, 3, {1, 2, 3}).Status(), 0);
  EXPECT_EQ(c->Urb(0x83, 64).data, (std::vector<uint8_t>{1, 2, 3}));

  // Isochronous IN: the pattern across packets and transfers.
  std::vector<IsoPacket> in = {{0, 100, 0, 0}, {100, 100, 0, 0}, {200, 100, 0, 0}};
  Client::Reply iso = c->Urb(0x85, 300, {}, {}, in);
  ASSERT_TRUE(iso.received);
  EXPECT_EQ(iso.Status(), 0);
  EXPECT_EQ(iso.Actual(), 300u);
  ASSERT_EQ(iso.iso.size(), 3u);
  for (const IsoPacket& p : iso.iso) EXPECT_EQ(p.actualLength, 100u);
  ASSERT_EQ(iso.data.size(), 300u);
  for (size_t i = 0; i < iso.data.size(); ++i) ASSERT_EQ(iso.data[i], i % 255) << i;
  EXPECT_EQ(c->Urb(0x85, 10, {}, {}, {{0, 10, 0, 0}}).data[0], 300 % 255);

  // Isochronous OUT: packets at their offsets, gaps between them skipped.
  std::vector<uint8_t> out(256, 0xEE);
  for (int i = 0; i < 100; ++i) out[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 100; ++i) out[128 + i] = static_cast<uint8_t>(100 + i);
  Client::Reply sent = c->Urb(0x06, 256, out, {}, {{0, 100, 0, 0}, {128, 100, 0, 0}});
  EXPECT_EQ(sent.Status(), 0);
  ASSERT_EQ(sent.iso.size(), 2u);
  EXPECT_EQ(sent.iso[1].actualLength, 100u);
  EXPECT_EQ(device->GetCounters().isoOutBytes, 200u);
  EXPECT_EQ(device->GetCounters().isoOutMismatches, 0u);
}

TEST_F(UsbipServerTest, InterruptOutThatWaitsCompletesOnceTheHostReads) {
  auto c = Attached("1-1.3");
  for (uint8_t i = 0; i < 16; ++i) ASSERT_EQ(c->Urb(0x04, 1, {i}).Status(), 0);
  uint32_t waiting = c->Submit(0x04, 1, {16});
  EXPECT_TRUE(c->Quiet());  // the device answers NAK: sixteen packets wait
  uint32_t read = c->Submit(0x83, 64);
  // The read comes back, and the waiting write after it.
  Client::Reply a = c->Next();
  Client::Reply b = c->Next();
  ASSERT_TRUE(a.received);
  ASSERT_TRUE(b.received);
  EXPECT_EQ(a.header.seqnum, read);
  EXPECT_EQ(a.data, std::vector<uint8_t>{0});
  EXPECT_EQ(b.header.seqnum, waiting);
  EXPECT_EQ(b.Status(), 0);
}

}  // namespace
}  // namespace sim::usbip
