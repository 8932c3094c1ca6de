// The small interfaces through which the device I/O layer and the transfer
// tests report to the device test dialog: its log list, its progress bar, its
// throughput histogram, and the two parameter dialogs the tests show. The
// dialog's controls implement them; tests implement them with recorders.
#pragma once

#include <cstdint>
#include <string>

namespace zamble {

// The test log list: one message a row (the list drops everything from the
// first line break after a leading one, and shows tabs as blanks).
class TestLogSink {
 public:
  virtual ~TestLogSink() = default;
  // colourFlag 1 black text, 0 red; every caller here passes 1.
  virtual void AddLogLine(const std::string& text, int colourFlag) = 0;
};

// The dialog's progress bar.
class TestProgressSink {
 public:
  virtual ~TestProgressSink() = default;
  virtual void SetRange(int lower, int upper) = 0;
  virtual void SetPos(int pos) = 0;
};

// The throughput histogram: a value within its range 1 to 100.
class TestHistogramSink {
 public:
  virtual ~TestHistogramSink() = default;
  virtual void SetValue(int value) = 0;
};

// What the isochronous-variables dialog is preset with and returns.
struct IsoVariables {
  uint32_t maxPacketSize = 0;      // wMaxPacketSize of the pipe, set by the caller
  uint32_t transferCount = 1;      // "Isochronous Test times", 1 and up
  uint32_t framesPerTransfer = 1;  // "Each Time Frame Number", 1 and up
};

// The modal parameter dialogs the tests show before they start.
class TestPrompts {
 public:
  virtual ~TestPrompts() = default;
  // The bulk read/write count dialog with `count` preset; true when closed
  // with OK, `count` then holds the entered value (1 to 65535).
  virtual bool AskBulkRWCount(int& count) = 0;
  // The isochronous-variables dialog with `variables` preset; true when
  // closed with OK, `variables` then holding the entered counts.
  virtual bool AskIsoVariables(IsoVariables& variables) = 0;
};

}  // namespace zamble
