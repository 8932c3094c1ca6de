// The 24 test commands of the device test dialog: their names, which of them
// the pipes of a device make available, the rows of the command list, what a
// double-click on each runs, and the texts of the endpoint list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zamble/usb/pipe_record.h"

namespace zamble {

inline constexpr int kTestCommandCount = 24;
inline constexpr const char* kNotVerifyText = "Not Verify";

// Table indexes the dialog runs or enables by.
enum TestCommandIndex : int {
  kCmdControlTransfer = 0,
  kCmdGetDeviceDescriptor = 1,
  kCmdGetConfigDescriptor = 2,
  kCmdResetDevice = 3,
  kCmdResetEndpoint1 = 4,  // to 11, "Reset Endpoint8"
  kCmdResetEndpoint8 = 11,
  kCmdReadBulk = 12,
  kCmdWriteBulk = 13,
  kCmdWriteBulkCheck = 14,
  kCmdReadInterrupt = 15,
  kCmdWriteInterrupt = 16,
  kCmdWriteInterruptCheck = 17,
  kCmdReadIso = 18,
  kCmdWriteIso = 19,
  kCmdWriteIsoCheck = 20,
  kCmdBulkInterruptCheck = 21,
  kCmdStartIso = 22,
  kCmdStopIso = 23,
};

// What a double-click on a row of the table runs.
enum class TestCommandAction {
  kNotVerify,  // the message box "Not Verify"
  kGetDeviceDescriptor,
  kGetConfigDescriptor,
  kResetDevice,
  kResetPipe,  // "PIPE%02d" of index - 4
  kReadBulk,
  kReadIso,
  kWriteIso,
  kBulkInterrupt,
};

struct TestCommandRow {
  bool enabled = false;
  std::string name;
};

// TestCommandTable: rows 0 to 3 are always enabled; Recompute sets rows 4
// to 23 from a device's pipes.
class TestCommandTable {
 public:
  TestCommandTable();

  // Clears rows 4 to 23, enables the reset row of each pipe's endpoint
  // number 1 to 8 and the read/write row of each pipe's type and direction,
  // then the rows that need several of them.
  void Recompute(const std::vector<PipeRecord>& pipes);

  const TestCommandRow& Row(int index) const { return rows_[static_cast<size_t>(index)]; }
  bool Enabled(int index) const { return Row(index).enabled; }

  // Command-list row to table index: every enabled row in table order, -1
  // for the rows after them.
  std::array<int, kTestCommandCount> RowMap() const;

 private:
  std::array<TestCommandRow, kTestCommandCount> rows_;
};

// The program's one table; the enabled rows outlive each run of the dialog.
TestCommandTable& ProgramCommandTable();

TestCommandAction ActionOf(int index);
// The pipe that the reset row `index` (4 to 11, "Reset Endpoint1" to "8")
// resets: "PIPE%02d" of the list position of the first of `pipes` whose
// endpoint number is index - 3; empty when none has that number.
std::string ResetPipeName(int index, const std::vector<PipeRecord>& pipes);

// The endpoint list: column titles and widths, and the texts of one pipe's row.
struct EndpointColumn {
  const char* title;
  int width;  // -1: the rest of the list's width
};
inline constexpr std::array<EndpointColumn, 5> kEndpointColumns = {{
    {"EP #", 40},
    {"In/Out", 50},
    {"Type", 80},
    {"Max Packet Size", 120},
    {"Interval", -1},
}};
// The "Interval" column of a list `listWidth` pixels wide.
int IntervalColumnWidth(int listWidth);
std::array<std::string, 5> EndpointRowTexts(const PipeRecord& pipe);

}  // namespace zamble
