/*
 * Works out which test commands a device's pipes allow, and turns rows, pipes and clicks into the
 * indexes and texts that the dialog uses. Recompute sets the enabled flags, RowMap then lists the
 * enabled indexes in order, and ActionOf and ResetPipeName take such an index to choose what runs.
 * That index links these steps, so the order of kNames must match TestCommandIndex.
 */
#include "zamble/ui/testdlg/test_command_table.h"

#include "platform/base/format.h"

namespace zamble {
namespace {

constexpr std::array<const char*, kTestCommandCount> kNames = {
    "Control Transfer Command(Not Verify)",
    "Get Device Descriptor",
    "Get Configure Descriptor",
    "Reset Device",
    "Reset Endpoint1",
    "Reset Endpoint2",
    "Reset Endpoint3",
    "Reset Endpoint4",
    "Reset Endpoint5",
    "Reset Endpoint6",
    "Reset Endpoint7",
    "Reset Endpoint8",
    "Read Bulk Data",
    "Write Bulk Data(Not Verify)",
    "Write Bulk Data,then Check(Not Verify)",
    "Read Interrupt Data(Not Verify)",
    "Write Interrupt Data(Not Verify)",
    "Write Interrupt Data,then Check(Not Verify)",
    "Read Isochronous Data",
    "Write Isochronous Data",
    "Write Isochronous Data,then Check(Not Verify)",
    "Read/Write Bulk Data and Check",
    "Start ISOchronous(Not Verify)",
    "Stop ISOchronous(Not Verify)",
};

constexpr uint32_t kIsochronous = 1, kBulk = 2, kInterrupt = 3;

// The read/write row of a pipe's type and direction; -1 for control pipes.
int TypeRow(const PipeRecord& pipe) {
  bool in = pipe.direction == 1;
  switch (pipe.transferType) {
    case kIsochronous:
      return in ? kCmdReadIso : kCmdWriteIso;
    case kBulk:
      return in ? kCmdReadBulk : kCmdWriteBulk;
    case kInterrupt:
      return in ? kCmdReadInterrupt : kCmdWriteInterrupt;
    // Types without a read/write row end here, and Recompute skips the -1.
    default:
      return -1;
  }
}

}  // namespace

TestCommandTable::TestCommandTable() {
  for (int i = 0; i < kTestCommandCount; ++i) {
    rows_[static_cast<size_t>(i)] = {i <= kCmdResetDevice, kNames[static_cast<size_t>(i)]};
  }
}

void TestCommandTable::Recompute(const std::vector<PipeRecord>& pipes) {
  for (int i = kCmdResetEndpoint1; i < kTestCommandCount; ++i) {
    rows_[static_cast<size_t>(i)].enabled = false;
  }
  auto enable = [this](int index) { rows_[static_cast<size_t>(index)].enabled = true; };
  for (const PipeRecord& pipe : pipes) {
    // Endpoint 3, for example, enables index 4 + 3 - 1 = 6, "Reset Endpoint3". Without the upper
    // limit, endpoint 9 would give index 12, the bulk read row.
    if (pipe.endpointNumber >= 1 && pipe.endpointNumber <= 8) {
      enable(kCmdResetEndpoint1 + static_cast<int>(pipe.endpointNumber) - 1);
    }
    int row = TypeRow(pipe);
    if (row >= 0) enable(row);
  }
  // The combined rows come after the loop, since they depend on flags that different pipes in the
  // list may set. The two bulk checks ask for an interrupt IN pipe as well.
  if (Enabled(kCmdReadBulk) && Enabled(kCmdWriteBulk) && Enabled(kCmdReadInterrupt)) {
    enable(kCmdWriteBulkCheck);
    enable(kCmdBulkInterruptCheck);
  }
  if (Enabled(kCmdReadInterrupt) && Enabled(kCmdWriteInterrupt)) enable(kCmdWriteInterruptCheck);
  if (Enabled(kCmdReadIso) && Enabled(kCmdWriteIso)) {
    enable(kCmdWriteIsoCheck);
    enable(kCmdStartIso);
    enable(kCmdStopIso);
  }
}

std::array<int, kTestCommandCount> TestCommandTable::RowMap() const {
  std::array<int, kTestCommandCount> map;
  // With rows 0 to 3 and 12 enabled, the map is 0, 1, 2, 3, 12 and then -1, so list row 4 stands
  // for index 12.
  map.fill(-1);
  size_t row = 0;
  for (int i = 0; i < kTestCommandCount; ++i) {
    if (Enabled(i)) map[row++] = i;
  }
  return map;
}

TestCommandTable& ProgramCommandTable() {
  static TestCommandTable table;
  return table;
}

TestCommandAction ActionOf(int index) {
  switch (index) {
    case kCmdGetDeviceDescriptor:
      return TestCommandAction::kGetDeviceDescriptor;
    case kCmdGetConfigDescriptor:
      return TestCommandAction::kGetConfigDescriptor;
    case kCmdResetDevice:
      return TestCommandAction::kResetDevice;
    case kCmdReadBulk:
      return TestCommandAction::kReadBulk;
    case kCmdReadIso:
      return TestCommandAction::kReadIso;
    case kCmdWriteIso:
      return TestCommandAction::kWriteIso;
    case kCmdBulkInterruptCheck:
      return TestCommandAction::kBulkInterrupt;
    default:
      // The eight reset rows share one action; ResetPipeName tells them apart by index.
      if (index >= kCmdResetEndpoint1 && index <= kCmdResetEndpoint8) {
        return TestCommandAction::kResetPipe;
      }
      return TestCommandAction::kNotVerify;
  }
}

std::string ResetPipeName(int index, const std::vector<PipeRecord>& pipes) {
  const uint32_t endpoint = static_cast<uint32_t>(index - kCmdResetEndpoint1 + 1);
  for (size_t i = 0; i < pipes.size(); ++i) {
    // The number in the name is the pipe's position counted from 0, not its endpoint number: a
    // match in second place gives "PIPE01".
    if (pipes[i].endpointNumber == endpoint) return plat::Format("PIPE%02d", static_cast<int>(i));
  }
  return {};
}

int IntervalColumnWidth(int listWidth) {
  // 290 is the sum of the fixed widths in kEndpointColumns, 40 + 50 + 80 + 120, so a change to one
  // of them must be made here too.
  return listWidth - 4 - 290;
}

std::array<std::string, 5> EndpointRowTexts(const PipeRecord& pipe) {
  static constexpr std::array<const char*, 4> kTypes = {"Control    ", "Isochronous", "Bulk       ",
                                                        "Interrupt  "};
  std::array<std::string, 5> texts;
  texts[0] = plat::Format("%5d", static_cast<int>(pipe.endpointNumber));
  texts[1] = pipe.direction == 1 ? "IN " : "OUT";
  // The mask keeps the index within the four names, whatever the record holds.
  texts[2] = kTypes[pipe.transferType & 3u];
  if (pipe.transferType == kIsochronous) {
    // The low 11 bits are the packet size and the next two the HBW figure: 0x0C00 gives 1024 and
    // 1.
    texts[3] = plat::Format("%5d (HBW = %d)", static_cast<int>(pipe.maxPacketSize & 0x7FFu),
                            static_cast<int>((pipe.maxPacketSize >> 11) & 3u));
  } else {
    texts[3] = plat::Format("%5d", static_cast<int>(pipe.maxPacketSize));
  }
  texts[4] = plat::Format("%5d", static_cast<int>(pipe.interval));
  return texts;
}

}  // namespace zamble
