/*
 * Runs transfer checks on a USB device: a descriptor comparison, interrupt reports and bulk-only
 * transactions checked against a memory mirror, plain bulk reads of counters, and isochronous
 * streams of a repeating byte pattern. The bulk runs block until they end. An isochronous start
 * merely prepares buffers and sets state_; OnTestTimer then moves one transfer per tick through
 * IsoStep, and the tick after the last returns to idle. The bulk/interrupt run reaches its pipes
 * through DeviceIo, while the other tests open their own handles. OpenIsoPipes has to come before
 * the ticks, and CloseIsoPipes ends a test still running.
 */
#include "zamble/test/transfer_tests.h"

#include <algorithm>
#include <cmath>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/message_box.h"
#include "platform/base/system_message.h"
#include "platform/usb/usb_device_name.h"
#include "zamble/test/iso_measure.h"

namespace zamble {
namespace {

using plat::HANDLE;
using plat::kInvalidHandleValue;

constexpr uint32_t kTypeIsochronous = 1;
constexpr uint32_t kTypeBulk = 2;
constexpr uint32_t kTypeInterrupt = 3;
// Both bulk tests clamp the entered count to 1..65535: an entry of 0 runs once and 70000 runs
// 65535 times.
constexpr int kMaxBulkCount = 65535;
// Waited before each pipe handle is opened here, so OpenIsoPipes takes 1400 ms for a device with
// both isochronous directions.
constexpr uint32_t kPipeOpenDelayMs = 700;
// With 512-byte packets one bulk read asks for 8 x 512 = 4096 bytes, which is 1024 counters.
constexpr uint32_t kBulkReadPackets = 8;
// One isochronous transfer is one buffer in memory and one driver call; a
// frame count that would need more is refused rather than allocated.
constexpr uint64_t kMaxIsoTransferBytes = 64u << 20;

// Sharing for read and write lets other handles on the same path stay open beside this one. A
// failure comes back as kInvalidHandleValue, which callers must test for.
HANDLE OpenReadWrite(const std::string& path) {
  return plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite,
                          plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
}

// The whole-number part of (done + 1) / total x 100.
int Percent(uint64_t doneAfter, uint64_t total) {
  // An empty total counts as complete, which also keeps the division below away from zero.
  if (total == 0) return 100;
  // Truncation keeps 100 for the real end: of three steps, 1 gives 33, 2 gives 66 and 3 gives 100.
  return static_cast<int>(
      std::trunc(static_cast<double>(doneAfter) / static_cast<double>(total) * 100.0));
}

// The table holds 0..254, so the stream repeats after 255 bytes, out of step with power-of-two
// packets. A lost 1024-byte packet shifts the data by 1024 % 255 = 4 places and shows up in the
// comparison.
std::vector<uint8_t> PatternTable() {
  std::vector<uint8_t> t(kIsoPatternLength);
  for (uint32_t i = 0; i < kIsoPatternLength; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}

}  // namespace

// The 16-bit fields go low byte first, as USB sends them: idVendor 0x1234 becomes 0x34, 0x12, and
// the USB release 2.00 becomes 0x00, 0x02.
std::array<uint8_t, 18> ExpectedDeviceDescriptor(const ExpectedDevice& d) {
  return {18,
          1,
          0x00,
          0x02,
          0,
          0,
          0,
          64,
          static_cast<uint8_t>(d.idVendor),
          static_cast<uint8_t>(d.idVendor >> 8),
          static_cast<uint8_t>(d.idProduct),
          static_cast<uint8_t>(d.idProduct >> 8),
          static_cast<uint8_t>(d.bcdDevice),
          static_cast<uint8_t>(d.bcdDevice >> 8),
          d.iManufacturer,
          d.iProduct,
          d.iSerialNumber,
          1};
}

// The five collaborators are held by reference, so they must outlive this object.
TransferTests::TransferTests(DeviceIo& io, PipeSelection& pipes, TestProgressSink& progress,
                             TestHistogramSink& histogram, TestPrompts& prompts)
    : io_(io), pipes_(pipes), progress_(progress), histogram_(histogram), prompts_(prompts) {}

// Covers the isochronous handles that CloseIsoPipes has not closed already; closed ones are marked
// invalid and skipped. The bulk handle is local to RunBulkReadTest.
TransferTests::~TransferTests() {
  for (HANDLE h : {isoIn_, isoOut_}) {
    if (h != kInvalidHandleValue) plat::CloseHandle(h);
  }
}

bool TransferTests::GetDescriptorTest() {
  uint8_t data[18] = {};
  // Standard GET_DESCRIPTOR request: 0x80 is device to host, 6 the request, and 0x0100 asks for
  // descriptor type 1 (device), index 0.
  if (!io_.SendControlTransfer(0x80, 6, 0x0100, 0, sizeof data, data)) {
    io_.Log(" ******************* ERROR *********************");
    io_.Log(" Receive \"NAK or STALL\" response");
    return false;
  }
  io_.Log(" Compare Device Desciptor.... ");
  const std::array<uint8_t, 18> expected = ExpectedDeviceDescriptor(expected_);
  // The first differing byte ends the comparison, so a wrong descriptor logs one error however
  // many fields differ.
  for (size_t i = 0; i < expected.size(); ++i) {
    if (data[i] != expected[i]) {
      io_.Log("Error");
      io_.Log(" ******************* ERROR *********************");
      return false;
    }
  }
  io_.Log("OK");
  return true;
}

// Cancelling the count dialog returns before the progress range, the pipe selection or the log is
// touched. After that point the pipes are opened and closed here, around the iterations.
int TransferTests::RunBulkInterruptTest() {
  pipes_.SetReadWriteFlags(true, true);
  int count = kBulkInterruptDefaultCount;
  if (!prompts_.AskBulkRWCount(count)) return 0;
  count = std::clamp(count, 1, kMaxBulkCount);
  progress_.SetRange(0, count);

  // Selection has to come before OpenTestPipes, because the positions passed to it are read from
  // the selection.
  pipes_.SelectPipes(kTypeBulk);
  pipes_.SelectPipes(kTypeInterrupt);
  io_.OpenTestPipes(pipes_.InPosition(kTypeBulk), pipes_.OutPosition(kTypeBulk),
                    pipes_.InPosition(kTypeInterrupt));
  // A failed descriptor test does not stop the run; the result is handed on so that the iterations
  // can withhold the final success.
  const bool descriptorPassed = GetDescriptorTest();
  io_.Log(descriptorPassed ? "01-GetDescriptorTest() passed." : "01-GetDescriptorTest() failed.");
  int result = BulkInterruptIterations(count, descriptorPassed);
  // BulkInterruptIterations has many early returns; closing here covers them all.
  io_.CloseTestPipes();
  return result;
}

// Each iteration checks one interrupt report, then sends a command wrapper, moves its data and
// checks the status wrapper. The first failure returns 0; only a full pass reaches the final
// message.
int TransferTests::BulkInterruptIterations(int count, bool descriptorPassed) {
  const int bulkIn = pipes_.InPosition(kTypeBulk);
  const int bulkOut = pipes_.OutPosition(kTypeBulk);
  const int interruptIn = pipes_.InPosition(kTypeInterrupt);

  // Generator, mirror and counter restart together, which makes runs repeatable. Reads expect
  // zeros wherever no earlier OUT iteration of this run has written.
  random_.Seed(0);
  reference_.fill(0);
  interruptCounter_ = 0;
  Cbw cbw;
  cbw.u32CBWSignature = kCbwSignature;
  cbw.u8CBWLUN = 0;
  cbw.u8CBWCBLength = 0;
  // Command bytes start as 0x20..0x2F; the first two are overwritten in each iteration with the
  // memory offset.
  for (size_t i = 0; i < cbw.u8CBWCB.size(); ++i) cbw.u8CBWCB[i] = static_cast<uint8_t>(0x20 + i);

  for (int r = 0; r < count; ++r) {
    // The interrupt report: 13 bytes counting on from the last one.
    if (!io_.ReadPipe(interruptIn, receive_.data(), kInterruptReportSize)) {
      io_.Log(" ************* Read Interrupt test ERROR ******************");
      io_.Log(" Interrupt_IN got incorrect response or data, exit");
      return 0;
    }
    bool differed = false;
    for (uint32_t i = 0; i < kInterruptReportSize; ++i) {
      // The counter advances for good and bad bytes alike, so one wrong byte does not make the
      // following ones look wrong. As a uint8_t it wraps from 255 to 0, which happens within the
      // 20th report (20 x 13 = 260 bytes).
      const uint8_t expect = interruptCounter_++;
      if (receive_[i] != expect) {
        differed = true;
        io_.Log(plat::Format(" Error (Index = %x), expect = 0x%x", i, expect));
        io_.Log(plat::Format(", actual = 0x%x. ", receive_[i]));
        io_.Log(" ********** Compare Interrupt Received data ERROR *********************");
      }
    }
    if (differed) return 0;

    // One bulk-only transaction against the device's memory.
    const uint32_t tag = static_cast<uint32_t>(random_.Next());
    const uint32_t length = static_cast<uint32_t>(random_.Next()) % kDeviceMemorySize;
    // Even iterations read from the device and odd ones write to it, so the first transaction
    // reads memory still expected to be zero.
    const bool toHost = r % 2 == 0;
    // Length is 0..511, so the divisor is at least 1 and offset + length stays below 512. A length
    // of 511 forces offset 0; a length of 500 allows 0..11.
    const uint32_t offset = static_cast<uint32_t>(random_.Next()) % (kDeviceMemorySize - length);
    dataOffset_ = static_cast<uint16_t>(offset);
    cbw.u32CBWTag = tag;
    cbw.u32CBWDataTransferLength = length;
    cbw.u8CBWFlags = toHost ? 0x80 : 0x00;
    // The offset travels low byte first in the command block: 0x0134 is sent as 0x34, 0x01.
    cbw.u8CBWCB[0] = static_cast<uint8_t>(dataOffset_);
    cbw.u8CBWCB[1] = static_cast<uint8_t>(dataOffset_ >> 8);
    const std::array<uint8_t, kCbwSize> packed = PackCbw(cbw);
    if (!io_.WritePipe(bulkOut, packed.data(), kCbwSize)) {
      io_.Log(" **************Send CBW ERROR *********************");
      io_.Log(" Bulk_OUT got \"STALL\", exit");
      return 0;
    }
    // A length of 0 has no data stage in either direction; the status wrapper follows the command
    // directly.
    if (length != 0 && !toHost) {
      for (uint32_t i = 0; i < length; ++i) {
        // The mirror is filled first and then sent from, so it holds exactly the bytes the device
        // was given for later reads to be compared with.
        reference_[offset + i] = static_cast<uint8_t>(random_.Next());
      }
      if (!io_.WritePipe(bulkOut, reference_.data() + offset, length)) {
        io_.Log(plat::Format("  TransferCount = %d ", r));
        io_.Log(" *********** Bulk OUT ERROR *********************");
        io_.Log(" Bulk_OUT got \"STALL\", exit");
        return 0;
      }
    }
    if (length != 0 && toHost) {
      // A data stage that ends short leaves the bytes of an earlier read (or
      // zeros) where the rest should have come, and those match the mirror:
      // it fails as a failed read does.
      uint32_t received = 0;
      if (!io_.ReadPipe(bulkIn, receive_.data() + offset, length, &received) || received < length) {
        io_.Log(plat::Format("  TransferCount = %d ", r));
        io_.Log(" ************ Bulk IN ERROR *********************");
        io_.Log(" Bulk_IN got incorrect response or data, exit");
        return 0;
      }
      // Data sits at the same offset in receive_ as in the mirror, so one index serves both and is
      // also the device memory address in the log.
      for (uint32_t i = 0; i < length; ++i) {
        const uint8_t got = receive_[offset + i];
        const uint8_t expect = reference_[offset + i];
        if (got == expect) continue;
        // A report mismatch has already returned, so differed is still false here and the start
        // offset is logged once, ahead of the first bad byte.
        if (!differed) io_.Log(plat::Format(" VirtMemoryIndex = %x", offset));
        differed = true;
        io_.Log(plat::Format(" Error (Index = %x), expect = 0x%x", offset + i, expect));
        io_.Log(plat::Format(", actual = 0x%x. ", got));
        io_.Log(" ********** Compare Bulk In data ERROR *****************");
      }
      if (differed) return 0;
    }

    uint8_t status[kCswSize] = {};
    if (!io_.ReadPipe(bulkIn, status, kCswSize)) {
      io_.Log(" ********** Bulk In CSW ERROR *********************");
      io_.Log(" Bulk_IN got incorrect response or data, exit");
      return 0;
    }
    const Csw csw = UnpackCsw(status);
    if (csw.u32CSWSignature != kCswSignature) {
      io_.Log(" ********* CSWSignature ERROR **************** ");
      io_.Log(plat::Format("tCSWreci.u32CSWSignature = 0x%x  ", csw.u32CSWSignature));
      io_.Log(plat::Format("tCSWcomp.u32CSWSignature = 0x%x ", kCswSignature));
      return 0;
    }
    // The device echoes the tag of the command, which ties this status to the transaction just
    // sent and not to an earlier one.
    if (csw.u32CSWTag != tag) {
      io_.Log(" ************** CSWTag ERROR ********************* ");
      io_.Log(plat::Format("tCSWreci.u32CSWTag = 0x%x  ", csw.u32CSWTag));
      io_.Log(plat::Format("tCSWcomp.u32CSWTag = 0x%x ", tag));
      return 0;
    }
    // Reached after all stages of the iteration have passed, so the position is the number of
    // completed iterations.
    progress_.SetPos(r + 1);
  }
  // The iterations go on after a failed descriptor test, but the run as a
  // whole has failed: it ends without the congratulation.
  if (!descriptorPassed) {
    io_.Log(plat::Format("********** Test %d times finish, descriptor test failed *************",
                         count));
    return 0;
  }
  io_.Log(plat::Format("********** congratulations Test %d times finish *************", count));
  return 1;
}

// Reads the same run of counters count times over its own handle. Failures are logged and the loop
// goes on, so progress reaches 100 either way.
void TransferTests::RunBulkReadTest() {
  int count = 1;
  if (!prompts_.AskBulkRWCount(count)) return;
  count = std::clamp(count, 1, kMaxBulkCount);
  progress_.SetRange(0, 100);
  io_.Log(plat::Format(" ~~~~~~~~~~ Bulk In Transfer test %d times start ~~~~~~~~~~~", count));

  pipes_.SetReadWriteFlags(true, true);
  pipes_.SelectPipes(kTypeBulk);
  const int position = pipes_.InPosition(kTypeBulk);
  HANDLE pipe = kInvalidHandleValue;
  if (position >= 0) {
    std::string path = io_.DeviceName() + "\\" + plat::usb::PipeName(position);
    plat::Sleep(kPipeOpenDelayMs);
    pipe = OpenReadWrite(path);
    if (pipe == kInvalidHandleValue)
      plat::MessageBox("******** Create Bulk IN Path ERROR ********* ");
  }

  const uint32_t size = kBulkReadPackets * pipes_.InPacketSize();
  std::vector<uint8_t> buffer(size);
  for (int r = 0; r < count; ++r) {
    // Each read expects the same counters, so leftovers of the previous one would pass as good
    // data; zeros make a short read visible.
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    uint32_t n = 0;
    // A failed read is one failure: its buffer holds no data to compare.
    const bool read = plat::ReadFile(pipe, buffer.data(), size, &n);
    if (!read) {
      io_.Log(plat::Format(" ************* Read Bulk test ERROR ****************** %d length=%d", r,
                           static_cast<int>(n)));
    }
    for (uint32_t i = 0; read && i < size / 4; ++i) {
      const uint8_t* p = buffer.data() + 4 * i;
      // Counters arrive high byte first and start at 0 in each buffer: bytes 00 00 02 00 are 0x200
      // and belong at word 512.
      const uint32_t word = (static_cast<uint32_t>(p[0]) << 24) |
                            (static_cast<uint32_t>(p[1]) << 16) |
                            (static_cast<uint32_t>(p[2]) << 8) | p[3];
      if (word == i) continue;
      io_.Log(plat::Format(" Error (Index = %x), expect = 0x%x", i, i));
      io_.Log(plat::Format(", actual = 0x%x. ", word));
      io_.Log(" ********** Compare Bulk Received data ERROR *********************");
    }
    progress_.SetPos(Percent(static_cast<uint64_t>(r) + 1, static_cast<uint64_t>(count)));
  }
  io_.Log(plat::Format(" ~~~~~~~~~~ Bulk In Transfer test %d times finish ~~~~~~~~~~~~", count));

  // A device without a bulk IN pipe gets no message here; one whose pipe failed to open gets this
  // message after the earlier one.
  if (position >= 0) {
    if (pipe == kInvalidHandleValue || !plat::CloseHandle(pipe)) {
      plat::MessageBox(" ********* Can't Close Bulk pipe ************** ");
    }
  }
}

// Nothing is transferred here. A cancelled dialog or a refused size returns before any member
// changes; otherwise state_ is set last, once buffers and counts are ready for the timer.
void TransferTests::StartIsoInTest() {
  const PipeRecord* pipe = pipes_.PipeAt(pipes_.InPosition(kTypeIsochronous));
  IsoVariables v;
  v.maxPacketSize = pipe ? pipe->maxPacketSize : kDefaultSelectedPacketSize;
  v.transferCount = 1;
  v.framesPerTransfer = 1;
  if (!prompts_.AskIsoVariables(v)) return;
  const uint64_t size = IsoTransferSize(v.maxPacketSize, v.framesPerTransfer);
  // The size is checked in 64 bits before it is narrowed to the 32-bit request length. At 8192
  // bytes a frame, 8192 frames just reach the limit of 67108864 bytes and one more is refused.
  if (v.transferCount == 0 || size == 0 || size > kMaxIsoTransferBytes) {
    io_.Log("ERROR : Not Enough Buffer");
    return;
  }
  totalTransfers_ = v.transferCount;
  framesPerTransfer_ = v.framesPerTransfer;
  progress_.SetRange(0, 100);
  io_.Log(plat::Format(" ~~~~~~~~~~ Isochronous In Transfer test %u times start ~~~~~~~~~~~",
                       totalTransfers_));
  inData_.assign(size, 0);
  inRequestLength_ = static_cast<uint32_t>(size);
  inPattern_ = PatternTable();
  inDone_ = 0;
  state_ = kIsoInRunning;
}

// Works like StartIsoInTest on the OUT members, but logs no start line. The pattern position is
// left alone, so a new test continues the stream of the last one.
void TransferTests::StartIsoOutTest() {
  const PipeRecord* pipe = pipes_.PipeAt(pipes_.OutPosition(kTypeIsochronous));
  IsoVariables v;
  v.maxPacketSize = pipe ? pipe->maxPacketSize : kDefaultSelectedPacketSize;
  v.transferCount = 1;
  v.framesPerTransfer = 1;
  if (!prompts_.AskIsoVariables(v)) return;
  const uint64_t size = IsoTransferSize(v.maxPacketSize, v.framesPerTransfer);
  if (v.transferCount == 0 || size == 0 || size > kMaxIsoTransferBytes) {
    io_.Log("ERROR : Not Enough Buffer");
    return;
  }
  totalTransfers_ = v.transferCount;
  framesPerTransfer_ = v.framesPerTransfer;
  progress_.SetRange(0, 100);
  outData_.assign(size, 0);
  outRequestLength_ = static_cast<uint32_t>(size);
  outPattern_ = PatternTable();
  outDone_ = 0;
  state_ = kIsoOutRunning;
}

void TransferTests::OnTestTimer() {
  switch (state_) {
    case kIsoOutRunning:
    case kIsoInRunning:
      IsoStep();
      break;
    // The extra tick after the last transfer puts the final value 1 into the histogram and stops
    // further work.
    case kIsoFinished:
      state_ = kIsoIdle;
      histogram_.SetValue(1);
      break;
    default:
      break;
  }
}

// Serves both directions: the references pick the buffers and counter of the running one. A failed
// transfer counts as done too, so a test ends after totalTransfers_ ticks whatever the device
// does.
void TransferTests::IsoStep() {
  const bool out = state_ == kIsoOutRunning;
  std::vector<uint8_t>& data = out ? outData_ : inData_;
  std::vector<uint8_t>& pattern = out ? outPattern_ : inPattern_;
  const uint32_t length = out ? outRequestLength_ : inRequestLength_;
  uint32_t& done = out ? outDone_ : inDone_;
  if (out) {
    for (uint8_t& b : data) {
      b = pattern[outPatternPosition_];
      // The position outlives the transfer: after 8192 bytes from 0 it stands at 8192 % 255 = 32,
      // where the next one starts.
      outPatternPosition_ = (outPatternPosition_ + 1) % kIsoPatternLength;
    }
  } else {
    std::fill(data.begin(), data.end(), uint8_t{0});
  }

  // The elapsed time comes from the monotonic tick, so a transfer across the
  // turn of an hour is timed like any other.
  const uint64_t start = plat::GetTickCount64();
  uint32_t moved = 0;
  const bool ok = out ? plat::WriteFile(isoOut_, data.data(), length, &moved)
                      : plat::ReadFile(isoIn_, data.data(), length, &moved);
  const int64_t elapsedMs = static_cast<int64_t>(plat::GetTickCount64() - start);

  if (!ok) {
    // The error code is fetched before anything is logged, since later calls may replace it.
    const std::string text = plat::FormatSystemMessage(plat::GetLastError());
    if (out) {
      io_.Log(plat::Format(" * WriteFile Error * %s", text.c_str()));
      io_.Log(plat::Format(" ************* Write Iso test ERROR %u length = %d******************",
                           totalTransfers_, static_cast<int>(moved)));
    } else {
      io_.Log(plat::Format(" * ReadFile Error * %s", text.c_str()));
      io_.Log(plat::Format(" ************* Read Iso test ERROR ****************** %u length=%d",
                           inDone_, static_cast<int>(moved)));
    }
  }
  if (!out) {
    bool differed = false;
    // The whole requested length is compared and the position advances by it, not by moved; bytes
    // that did not arrive are still the zeros filled in above.
    for (uint32_t i = 0; i < length; ++i) {
      if (data[i] != pattern[inPatternPosition_]) differed = true;
      inPatternPosition_ = (inPatternPosition_ + 1) % kIsoPatternLength;
    }
    if (differed) {
      io_.Log(plat::Format(
          " ********** Compare Isochronous Received data ERROR *********************length= %d",
          static_cast<int>(moved)));
    }
  }

  // Widening before the addition keeps done + 1 from wrapping at the top of the 32-bit range.
  progress_.SetPos(Percent(static_cast<uint64_t>(done) + 1, totalTransfers_));
  ++done;
  histogram_.SetValue(IsoHistogramValue(framesPerTransfer_, elapsedMs));

  if (done >= totalTransfers_) {
    state_ = kIsoFinished;
    io_.Log(plat::Format(out ? " ~~~~~~~~~~ Isochronous OUT Transfer test %u times finish "
                               "~~~~~~~~~~~~"
                             : " ~~~~~~~~~~ Isochronous In Transfer test %u times finish "
                               "~~~~~~~~~~~~",
                         totalTransfers_));
    // data and pattern refer to the members, so this releases the buffers of the direction that
    // ran. The finished state does not use them, and the next start fills them again.
    data.clear();
    data.shrink_to_fit();
    pattern.clear();
    pattern.shrink_to_fit();
    if (!out) inDone_ = 0;
  }
}

// Meant for the opening of the pipes, not for the start of a test: between tests the stream goes
// on where it stopped.
void TransferTests::ResetPatternPositions() {
  inPatternPosition_ = 0;
  outPatternPosition_ = 0;
}

void TransferTests::OpenIsoPipes() {
  // Handles of an earlier opening are closed first, as the assignments below would otherwise lose
  // them.
  CloseIsoHandlesSilently();
  const int in = pipes_.InPosition(kTypeIsochronous);
  if (in >= 0) {
    plat::Sleep(kPipeOpenDelayMs);
    isoIn_ = OpenReadWrite(io_.DeviceName() + "\\" + plat::usb::PipeName(in));
    if (isoIn_ == kInvalidHandleValue) {
      plat::MessageBox("******** Create ISO IN Path ERROR ********* ");
    }
  }
  const int outPosition = pipes_.OutPosition(kTypeIsochronous);
  if (outPosition >= 0) {
    plat::Sleep(kPipeOpenDelayMs);
    isoOut_ = OpenReadWrite(io_.DeviceName() + "\\" + plat::usb::PipeName(outPosition));
    if (isoOut_ == kInvalidHandleValue) {
      plat::MessageBox("******** Create ISO OUT Path ERROR ********* ");
    }
  }
}

void TransferTests::CloseIsoPipes() {
  // A test cannot go on without its pipe: it ends here with its buffers, so
  // that the timer of a later opening does not carry it on over the pipes
  // of another device.
  state_ = kIsoIdle;
  inData_ = {};
  outData_ = {};
  inPattern_ = {};
  outPattern_ = {};
  inDone_ = 0;
  outDone_ = 0;
  // Both arrays share one order, IN then OUT, so an index pairs a position with its handle.
  const int positions[] = {pipes_.InPosition(kTypeIsochronous),
                           pipes_.OutPosition(kTypeIsochronous)};
  HANDLE* handles[] = {&isoIn_, &isoOut_};
  for (int i = 0; i < 2; ++i) {
    // The member is invalidated before the close, so neither the destructor nor a second call
    // closes the same handle again.
    HANDLE h = *handles[i];
    *handles[i] = kInvalidHandleValue;
    // With no such pipe in the current selection, a handle still held is closed without any
    // message.
    if (positions[i] < 0) {
      if (h != kInvalidHandleValue) plat::CloseHandle(h);
      continue;
    }
    if (h == kInvalidHandleValue || !plat::CloseHandle(h)) {
      plat::MessageBox(" ********* Can't Close isochronous pipe ************** ");
    }
  }
}

// Used ahead of an opening, where an invalid handle is normal and deserves no message, unlike in
// CloseIsoPipes.
void TransferTests::CloseIsoHandlesSilently() {
  for (HANDLE* h : {&isoIn_, &isoOut_}) {
    if (*h != kInvalidHandleValue) plat::CloseHandle(*h);
    *h = kInvalidHandleValue;
  }
}

// Takes the unpacked wrapper, so the 32-bit fields print as numbers and not in the little-endian
// byte order they are sent in.
void TransferTests::PrintCbw(const Cbw& cbw) {
  io_.Log(plat::Format("pCBW->u32CBWSignature = 0x%08x  ", cbw.u32CBWSignature));
  io_.Log(plat::Format("pCBW->u32CBWTag = 0x%08x  ", cbw.u32CBWTag));
  io_.Log(plat::Format("pCBW->u32CBWDataTransferLength = 0x%08x  ", cbw.u32CBWDataTransferLength));
  io_.Log(plat::Format("pCBW->u8CBWFlags = 0x%02x  ", cbw.u8CBWFlags));
  io_.Log(plat::Format("pCBW->u8CBWLUN = 0x%02x  ", cbw.u8CBWLUN));
  io_.Log(plat::Format("pCBW->u8CBWCBLength = 0x%02x  ", cbw.u8CBWCBLength));
  io_.Log("pCBW->u8CBWCB[0 ~ 15] = ");
  io_.DumpHex(cbw.u8CBWCB.data(), static_cast<uint32_t>(cbw.u8CBWCB.size()));
}

}  // namespace zamble
