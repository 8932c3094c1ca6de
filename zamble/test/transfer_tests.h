// The transfer tests of the device test dialog against a device running the
// vendor test firmware:
// - RunBulkInterruptTest ("Read/Write Bulk Data and Check"): the descriptor
//   test, then iterations of one interrupt report and one bulk-only
//   transaction (wrapper, data stage, status wrapper) against the device's
//   512-byte memory, checked against a mirror of what was written;
// - RunBulkReadTest ("Read Bulk Data"): reads of 32-bit big-endian counters
//   from the bulk IN pipe;
// - StartIsoInTest / StartIsoOutTest ("Read/Write Isochronous Data"): they
//   prepare the buffers; the dialog's 500 ms timer (OnTestTimer) then moves
//   one isochronous transfer per tick and feeds the histogram.
// The bulk tests run to their end inside the call.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/base/crt_random.h"
#include "platform/device/handle.h"
#include "zamble/test/bulk_only_wrappers.h"
#include "zamble/test/device_io.h"
#include "zamble/test/pipe_selection.h"
#include "zamble/test/test_sinks.h"

namespace zamble {

inline constexpr uint32_t kDeviceMemorySize = 512;
inline constexpr uint32_t kInterruptReportSize = 13;
inline constexpr uint32_t kIsoPatternLength = 255;  // the bytes 0..254
inline constexpr int kBulkInterruptDefaultCount = 100;

// Isochronous test state.
enum IsoTestState : int {
  kIsoIdle = 0,
  kIsoOutRunning = 1,
  kIsoInRunning = 2,
  kIsoFinished = 3,
};

// The device descriptor the descriptor test expects: USB 2.0, class 0/0/0,
// bMaxPacketSize0 64, one configuration, with the test firmware's ids,
// release and string indexes. The program reads them from its settings;
// these are the defaults.
struct ExpectedDevice {
  uint16_t idVendor = 0x1234;
  uint16_t idProduct = 0x7000;
  uint16_t bcdDevice = 0x0100;
  uint8_t iManufacturer = 1;
  uint8_t iProduct = 2;
  uint8_t iSerialNumber = 3;
};
std::array<uint8_t, 18> ExpectedDeviceDescriptor(const ExpectedDevice& device);

class TransferTests {
 public:
  TransferTests(DeviceIo& io, PipeSelection& pipes, TestProgressSink& progress,
                TestHistogramSink& histogram, TestPrompts& prompts);
  ~TransferTests();
  TransferTests(const TransferTests&) = delete;
  TransferTests& operator=(const TransferTests&) = delete;

  void SetExpectedDevice(const ExpectedDevice& device) { expected_ = device; }

  // 1 when the descriptor test and every iteration passed, else 0 (also
  // when the count dialog was not closed with OK).
  int RunBulkInterruptTest();
  // True when the device returned the expected device descriptor.
  bool GetDescriptorTest();
  void RunBulkReadTest();
  void StartIsoInTest();
  void StartIsoOutTest();

  // The dialog's timer 0: in state 1 or 2 one isochronous transfer; in
  // state 3 the state becomes 0 and the histogram gets the value 1.
  void OnTestTimer();
  int IsoTestState() const { return state_; }

  // When the dialog opens: both pattern positions back to 0, and the
  // isochronous IN and OUT pipes (those the device has, as SelectPipes(1)
  // found them) opened after 700 ms each, a failure shown as
  // "******** Create ISO IN Path ERROR ********* " / "... ISO OUT ...".
  void ResetPatternPositions();
  void OpenIsoPipes();
  // When it closes: a running isochronous test ends (state 0, its buffers
  // freed); each isochronous pipe the device has is closed; an invalid
  // handle or a failed close shows
  // " ********* Can't Close isochronous pipe ************** ".
  void CloseIsoPipes();

  // Logs the fields of a wrapper and its 16 command bytes (no test calls it).
  void PrintCbw(const Cbw& cbw);

  uint16_t DataOffset() const { return dataOffset_; }

 private:
  int BulkInterruptIterations(int count, bool descriptorPassed);
  void IsoStep();
  void CloseIsoHandlesSilently();

  DeviceIo& io_;
  PipeSelection& pipes_;
  TestProgressSink& progress_;
  TestHistogramSink& histogram_;
  TestPrompts& prompts_;
  ExpectedDevice expected_;

  // Bulk/interrupt test.
  std::array<uint8_t, kDeviceMemorySize> reference_{};
  uint16_t dataOffset_ = 0;
  uint8_t interruptCounter_ = 0;
  std::array<uint8_t, kDeviceMemorySize + 9> receive_{};
  plat::CrtRandom random_;

  // Isochronous tests.
  int state_ = kIsoIdle;
  uint32_t totalTransfers_ = 0;
  uint32_t framesPerTransfer_ = 1;
  std::vector<uint8_t> inData_;
  std::vector<uint8_t> outData_;
  std::vector<uint8_t> inPattern_;
  std::vector<uint8_t> outPattern_;
  uint32_t inRequestLength_ = 0;
  uint32_t outRequestLength_ = 0;
  uint32_t inDone_ = 0;
  uint32_t outDone_ = 0;
  uint32_t inPatternPosition_ = 0;
  uint32_t outPatternPosition_ = 0;
  plat::HANDLE isoIn_ = plat::kInvalidHandleValue;
  plat::HANDLE isoOut_ = plat::kInvalidHandleValue;
};

}  // namespace zamble
