/*
 * Exercises the six pipes of the test device as a host program would, with ReadFile, WriteFile and
 * ioctls on handles from the bench. Bulk traffic follows the bulk-only order of wrapper, data and
 * status, while interrupt and isochronous data are checked against patterns that run on from one
 * transfer to the next. The device's counters, memory and halt flags are read directly to confirm
 * what the host saw. Opening a pipe starts its data over, so the tests keep their handles open as
 * long as a pattern has to continue. Times come from the bench's fake clock.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/base/crt_random.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/topology/descriptors.h"
#include "platform/usb/vendor_device.h"
#include "sim/testdev/test_device_bench_for_test.h"

namespace sim::testing {
namespace {

using plat::HANDLE;
using plat::kInvalidHandleValue;

// Pipe positions of the test firmware.
constexpr int kBulkInPipe = 0, kBulkOutPipe = 1, kInterruptInPipe = 2, kInterruptOutPipe = 3,
              kIsoInPipe = 4, kIsoOutPipe = 5;

// Writes the fields byte by byte, low byte first, so the result does not depend on the host's byte
// order. LUN and command length stay 0.
std::array<uint8_t, 31> packCbw(uint32_t tag, uint32_t length, uint8_t flags, uint16_t offset) {
  std::array<uint8_t, 31> c{};
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) c[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 0x43425355);
  put(4, tag);
  put(8, length);
  c[12] = flags;
  for (int i = 0; i < 16; ++i) c[15 + i] = static_cast<uint8_t>(0x20 + i);
  c[15] = static_cast<uint8_t>(offset);
  c[16] = static_cast<uint8_t>(offset >> 8);
  return c;
}

uint32_t le32(const uint8_t* p) {
  // The top byte is widened to unsigned first; shifted as an int, a value of 0x80 or more would
  // run into the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

class TestDeviceTransfers : public TestDeviceBench {};

// The bench's bulk/interrupt test: an interrupt report, then one bulk-only
// transaction against the device's memory, with the host's own copy of it.
TEST_F(TestDeviceTransfers, BulkOnlyTransactionsRoundTripWithInterruptReports) {
  HANDLE dev = Open(name_);
  HANDLE in = OpenPipe(kBulkInPipe), out = OpenPipe(kBulkOutPipe), irq = OpenPipe(kInterruptInPipe);
  ASSERT_NE(dev, kInvalidHandleValue);
  ASSERT_NE(in, kInvalidHandleValue);
  ASSERT_NE(out, kInvalidHandleValue);
  ASSERT_NE(irq, kInvalidHandleValue);
  // A fixed seed, so that a failing round can be repeated.
  plat::CrtRandom random(0);
  // All zeros, like the device's memory at the start of a session; reads of places not yet written
  // match from the first round on.
  std::array<uint8_t, 512> reference{};
  uint8_t counter = 0;
  int zeroLength = 0;
  for (int r = 0; r < 60; ++r) {
    SCOPED_TRACE(r);
    uint8_t report[13];
    uint32_t done = 0;
    ASSERT_TRUE(plat::ReadFile(irq, report, 13, &done));
    ASSERT_EQ(done, 13u);
    // The count runs on across the reports and wraps at 256: 60 reports of 13 bytes are 780 bytes,
    // three times round.
    for (uint8_t b : report) ASSERT_EQ(b, counter++);

    uint32_t tag = static_cast<uint32_t>(random.Next());
    uint32_t length = static_cast<uint32_t>(random.Next() % 512);
    // Even rounds read from the device, odd rounds write to it.
    uint8_t flags = r % 2 == 0 ? 0x80 : 0x00;
    // length is at most 511, so the divisor is at least 1. offset + length stays at 511 or below,
    // so no range passes the end of the memory and the residue is 0.
    uint16_t offset = static_cast<uint16_t>(random.Next() % (512 - length));
    zeroLength += length == 0;
    auto cbw = packCbw(tag, length, flags, offset);
    ASSERT_TRUE(plat::WriteFile(out, cbw.data(), 31, &done));
    // With length 0 neither branch runs: there is no data stage and the status wrapper follows at
    // once.
    if (length && flags == 0) {
      for (uint32_t i = 0; i < length; ++i) {
        // The new bytes go into the reference first and are sent from there, which keeps both
        // copies equal.
        reference[offset + i] = static_cast<uint8_t>(random.Next());
      }
      ASSERT_TRUE(plat::WriteFile(out, reference.data() + offset, length, &done));
      ASSERT_EQ(done, length);
    } else if (length) {
      std::vector<uint8_t> got(length);
      ASSERT_TRUE(plat::ReadFile(in, got.data(), length, &done));
      ASSERT_EQ(done, length);
      ASSERT_EQ(got, std::vector<uint8_t>(reference.begin() + offset,
                                          reference.begin() + offset + length));
    }
    uint8_t csw[13] = {};
    ASSERT_TRUE(plat::ReadFile(in, csw, 13, &done));
    ASSERT_EQ(done, 13u);
    EXPECT_EQ(le32(csw), 0x53425355u);
    EXPECT_EQ(le32(csw + 4), tag);
    EXPECT_EQ(le32(csw + 8), 0u);
    EXPECT_EQ(csw[12], 0);
  }
  // Compares all 512 bytes, so a write that landed outside its range is found even if no later
  // round read that place.
  auto memory = device_->Memory();
  EXPECT_EQ(std::vector<uint8_t>(memory.begin(), memory.end()),
            std::vector<uint8_t>(reference.begin(), reference.end()));
  EXPECT_EQ(device_->GetCounters().commandBlocks, 60u);
  for (HANDLE h : {irq, out, in, dev}) plat::CloseHandle(h);

  // Opening the pipes again starts a new session: memory clear, reports from 0.
  out = OpenPipe(kBulkOutPipe);
  irq = OpenPipe(kInterruptInPipe);
  uint8_t report[13];
  uint32_t done = 0;
  ASSERT_TRUE(plat::ReadFile(irq, report, 13, &done));
  EXPECT_EQ(report[0], 0);
  EXPECT_EQ(device_->Memory(), (std::array<uint8_t, 512>{}));
  plat::CloseHandle(irq);
  plat::CloseHandle(out);
}

TEST_F(TestDeviceTransfers, BulkReadsBetweenCommandsGiveCounters) {
  HANDLE in = OpenPipe(kBulkInPipe);
  // Sixteen bytes more than the counter block of 8 packets of 512, for the oversized read further
  // down.
  std::vector<uint8_t> buffer(8 * 512 + 16, 0xEE);
  uint32_t done = 0;
  // The second pass expects the words from 0 again: the count does not carry over between reads.
  for (int iteration = 0; iteration < 2; ++iteration) {
    ASSERT_TRUE(plat::ReadFile(in, buffer.data(), 8 * 512, &done));
    ASSERT_EQ(done, 8u * 512);
    for (uint32_t i = 0; i < 1024; ++i) {
      uint32_t word = (static_cast<uint32_t>(buffer[4 * i]) << 24) | (buffer[4 * i + 1] << 16) |
                      (buffer[4 * i + 2] << 8) | buffer[4 * i + 3];
      ASSERT_EQ(word, i);
    }
  }
  // More than a block: one block comes, a short transfer.
  ASSERT_TRUE(plat::ReadFile(in, buffer.data(), static_cast<uint32_t>(buffer.size()), &done));
  EXPECT_EQ(done, 8u * 512);
  // Short packets: the device cuts IN transfers short, which still succeed.
  device_->LimitInTransfers(testfw::kBulkIn, 64);
  ASSERT_TRUE(plat::ReadFile(in, buffer.data(), 8 * 512, &done));
  EXPECT_EQ(done, 64u);
  plat::CloseHandle(in);
}

TEST_F(TestDeviceTransfers, FullSpeedPacketSizes) {
  // SetUp has already built a high-speed device, so that one is taken down before the full-speed
  // one replaces it. The framework calls TearDown again at the end, for the second build.
  TearDown();
  Build(false);
  HANDLE dev = Open(name_);
  uint8_t config[256] = {};
  uint32_t returned = 0;
  ASSERT_TRUE(plat::DeviceIoControl(dev, plat::usb::GET_CONFIG_DESCRIPTOR, config, 256, config, 256,
                                    &returned));
  std::vector<plat::topo::PipeInfo> pipes =
      plat::topo::PipesOfConfiguration(std::vector<uint8_t>(config, config + returned));
  ASSERT_EQ(pipes.size(), 6u);
  // wMaxPacketSize sits in bytes 4 and 5 of the endpoint descriptor, low byte first: 0xFF and 0x03
  // make 1023.
  auto maxPacket = [&](int p) {
    return pipes[p].endpointDescriptor[4] | (pipes[p].endpointDescriptor[5] << 8);
  };
  EXPECT_EQ(maxPacket(kBulkInPipe), 64);
  EXPECT_EQ(maxPacket(kIsoInPipe), 1023);
  HANDLE in = OpenPipe(kBulkInPipe);
  std::vector<uint8_t> buffer(4096);
  uint32_t done = 0;
  ASSERT_TRUE(plat::ReadFile(in, buffer.data(), 4096, &done));
  // The counter block is 8 packets long, so it shrinks with the packet size: 512 bytes here
  // against 4096 at high speed.
  EXPECT_EQ(done, 8u * 64);
  plat::CloseHandle(in);
  plat::CloseHandle(dev);
}

TEST_F(TestDeviceTransfers, InterruptReportsCountOnAndWrap) {
  HANDLE irq = OpenPipe(kInterruptInPipe);
  HANDLE irqOut = OpenPipe(kInterruptOutPipe);
  uint8_t report[64];
  uint32_t done = 0;
  uint8_t expected = 0;
  for (int n = 0; n < 21; ++n) {  // 273 bytes: past 255 and round again
    // Asks for 64 bytes and gets 13, since a short packet ends the transfer.
    ASSERT_TRUE(plat::ReadFile(irq, report, 64, &done));
    ASSERT_EQ(done, 13u);
    for (uint32_t i = 0; i < done; ++i) ASSERT_EQ(report[i], expected++);
  }
  // What the host writes comes back first, then the reports go on.
  ASSERT_TRUE(plat::WriteFile(irqOut, "\x01\x02\x03", 3, &done));
  ASSERT_TRUE(plat::ReadFile(irq, report, 64, &done));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(report[2], 3);
  ASSERT_TRUE(plat::ReadFile(irq, report, 13, &done));
  // After 273 bytes the count stands at 273 - 256 = 17; the echoed bytes in between did not
  // advance it.
  EXPECT_EQ(report[0], expected);
  // A report larger than the read is babble.
  EXPECT_FALSE(plat::ReadFile(irq, report, 5, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorGenFailure);
  plat::CloseHandle(irqOut);
  plat::CloseHandle(irq);
}

TEST_F(TestDeviceTransfers, IsochronousPatternCarriesOverAndTakesBusTime) {
  HANDLE isoIn = OpenPipe(kIsoInPipe);
  HANDLE isoOut = OpenPipe(kIsoOutPipe);
  // 16384 bytes, one packet of 1024 in each of 16 microframes.
  const uint32_t size = 1024 * 1 * 8 * 2;  // two frames of 8 microframes
  std::vector<uint8_t> buffer(size);
  uint32_t done = 0;
  uint32_t position = 0;
  uint64_t start = clock_->TickMs();
  for (int t = 0; t < 3; ++t) {
    ASSERT_TRUE(plat::ReadFile(isoIn, buffer.data(), size, &done));
    ASSERT_EQ(done, size);
    // The pattern has a period of 255, not 256, so it drifts against the packet boundaries. 16384
    // % 255 is 64: the second read begins with 64, the third with 128.
    for (uint32_t i = 0; i < size; ++i, position = (position + 1) % 255) {
      ASSERT_EQ(buffer[i], position) << i;
    }
  }
  EXPECT_EQ(clock_->TickMs() - start, 3u * 2);  // 2 ms of bus time each

  for (uint32_t i = 0; i < size; ++i) buffer[i] = static_cast<uint8_t>(i % 255);
  ASSERT_TRUE(plat::WriteFile(isoOut, buffer.data(), size, &done));
  EXPECT_EQ(device_->GetCounters().isoOutMismatches, 0u);
  // The device expects the pattern to go on at 64, but the buffer starts again at 0, so all 10
  // bytes differ.
  ASSERT_TRUE(plat::WriteFile(isoOut, buffer.data(), 10, &done));  // out of step now
  EXPECT_EQ(device_->GetCounters().isoOutMismatches, 10u);
  EXPECT_EQ(device_->GetCounters().isoOutBytes, size + 10u);

  // A new handle on the pipe starts the pattern over.
  plat::CloseHandle(isoIn);
  // 300 bytes cover one full period: index 255 is 0 again and index 299 is 299 - 255 = 44.
  isoIn = OpenPipe(kIsoInPipe);
  ASSERT_TRUE(plat::ReadFile(isoIn, buffer.data(), 300, &done));
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[255], 0);
  EXPECT_EQ(buffer[299], 44);
  plat::CloseHandle(isoOut);
  plat::CloseHandle(isoIn);
}

TEST_F(TestDeviceTransfers, AStalledPipeFailsUntilItIsReset) {
  HANDLE dev = Open(name_);
  HANDLE in = OpenPipe(kBulkInPipe);
  HANDLE out = OpenPipe(kBulkOutPipe);
  uint8_t buffer[512];
  uint32_t done = 0;
  ASSERT_TRUE(device_->Halt(testfw::kBulkIn));
  EXPECT_FALSE(plat::ReadFile(in, buffer, 512, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorGenFailure);
  std::vector<uint8_t> status(2);
  // Endpoint 0 still answers while the bulk pipe is halted, which is how a host can ask about the
  // halt.
  ASSERT_TRUE(Control(dev, 0x82, 0, 0, testfw::kBulkIn, status));
  EXPECT_EQ(status[0], 1);  // GET_STATUS: halted

  uint8_t outBuffer[256];
  // Six characters are sent, without the terminating null.
  const char name[] = "PIPE00";
  ASSERT_TRUE(plat::DeviceIoControl(in, plat::usb::RESET_PIPE, name, 6, outBuffer, sizeof outBuffer,
                                    &done));
  EXPECT_FALSE(device_->Halted(testfw::kBulkIn));
  EXPECT_TRUE(plat::ReadFile(in, buffer, 512, &done));

  // A malformed command block wrapper halts both bulk pipes.
  auto bad = packCbw(1, 0, 0x80, 0);
  bad[0] = 0;
  // The write of the bad wrapper succeeds, as the packet itself is taken; the halt shows on the
  // next transfer.
  ASSERT_TRUE(plat::WriteFile(out, bad.data(), 31, &done));
  EXPECT_FALSE(plat::WriteFile(out, bad.data(), 31, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorGenFailure);
  EXPECT_FALSE(plat::ReadFile(in, buffer, 13, &done));
  // Still 1: the second write met a halted pipe and was not examined as a wrapper.
  EXPECT_EQ(device_->GetCounters().badCommandBlocks, 1u);
  // Both directions were halted, so each pipe is reset through its own handle before the next
  // command.
  for (HANDLE pipe : {in, out}) {
    ASSERT_TRUE(plat::DeviceIoControl(pipe, plat::usb::RESET_PIPE, name, 6, outBuffer,
                                      sizeof outBuffer, &done));
  }
  auto good = packCbw(2, 0, 0x80, 0);
  ASSERT_TRUE(plat::WriteFile(out, good.data(), 31, &done));
  ASSERT_TRUE(plat::ReadFile(in, buffer, 13, &done));
  // Tag 2 belongs to the good wrapper; the bad one carried 1.
  EXPECT_EQ(le32(buffer + 4), 2u);
  for (HANDLE h : {out, in, dev}) plat::CloseHandle(h);
}

// The device answers NAK to an IN request while it waits for OUT data. The read therefore ends in
// a timeout, not in the general failure a stall gives, and the fake clock moves by exactly the
// pipe timeout.
TEST_F(TestDeviceTransfers, ARequestOutOfTurnWaitsOutItsTimeout) {
  HANDLE in = OpenPipe(kBulkInPipe);
  HANDLE out = OpenPipe(kBulkOutPipe);
  auto cbw = packCbw(3, 10, 0x00, 0);  // the device now waits for 10 bytes OUT
  uint32_t done = 0;
  ASSERT_TRUE(plat::WriteFile(out, cbw.data(), 31, &done));
  uint64_t start = clock_->TickMs();
  uint8_t buffer[13];
  EXPECT_FALSE(plat::ReadFile(in, buffer, 13, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorSemTimeout);
  EXPECT_EQ(clock_->TickMs() - start, plat::usb::kPipeTimeoutMs);
  plat::CloseHandle(out);
  plat::CloseHandle(in);
}

// Follows the error through three stages: a general failure for the transfer during which the
// device drops off, "not connected" for later use of the old handles, and "file not found" for a
// new open.
TEST_F(TestDeviceTransfers, AVanishedDeviceFailsItsHandles) {
  int vanished = 0;
  device_->SetVanishListener([&] { ++vanished; });
  HANDLE dev = Open(name_);
  HANDLE in = OpenPipe(kBulkInPipe);
  uint8_t buffer[64];
  uint32_t done = 0;
  // One more transfer completes; the one after it makes the device vanish.
  device_->VanishAfter(1);
  EXPECT_TRUE(plat::ReadFile(in, buffer, 64, &done));
  EXPECT_FALSE(plat::ReadFile(in, buffer, 64, &done));  // it drops off during this one
  EXPECT_EQ(plat::GetLastError(), plat::kErrorGenFailure);
  EXPECT_EQ(vanished, 1);
  EXPECT_FALSE(plat::ReadFile(in, buffer, 64, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorDeviceNotConnected);
  std::vector<uint8_t> descriptor(18);
  EXPECT_FALSE(Control(dev, 0x80, 6, 0x0100, 0, descriptor));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorDeviceNotConnected);
  EXPECT_EQ(Open(name_), kInvalidHandleValue);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);

  // Plugged again it is a new connection: old handles stay dead, new ones work.
  device_->Plug(true, 6);
  // The old handle stays bound to the earlier connection, although the device has the same name
  // and is plugged in again.
  EXPECT_FALSE(plat::ReadFile(in, buffer, 64, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorDeviceNotConnected);
  HANDLE again = OpenPipe(kBulkInPipe);
  ASSERT_NE(again, kInvalidHandleValue);
  EXPECT_TRUE(plat::ReadFile(again, buffer, 64, &done));
  EXPECT_EQ(vanished, 1);
  for (HANDLE h : {again, in, dev}) plat::CloseHandle(h);

  // VanishNow drops it at once; an unplugged device does not tell.
  device_->VanishNow();
  EXPECT_EQ(vanished, 2);
  device_->Plug(true, 7);
  device_->Unplug();
  EXPECT_EQ(vanished, 2);
  EXPECT_EQ(OpenPipe(kBulkInPipe), kInvalidHandleValue);
}

}  // namespace
}  // namespace sim::testing
