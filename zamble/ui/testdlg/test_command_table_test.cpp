/*
 * Checks the command table without a device: made-up pipe records go in, and the row names,
 * actions and texts that come out are compared. Pipe and With keep the cases short. Rows reads the
 * table through RowMap, so the order of the rows is tested along with the flags.
 */
#include "zamble/ui/testdlg/test_command_table.h"

#include <gtest/gtest.h>

namespace zamble {
namespace {

// `in` is 1 for IN and 0 for OUT; `type` is 0 for control, 1 for isochronous, 2 for bulk and 3 for
// interrupt.
PipeRecord Pipe(uint32_t number, uint32_t in, uint32_t type, uint32_t size = 64,
                uint32_t interval = 0) {
  return {number, in, type, size, interval};
}

// Skipping -1 drops the unused tail of the map and leaves the enabled rows in list order.
std::vector<std::string> Rows(const TestCommandTable& t) {
  std::vector<std::string> names;
  for (int index : t.RowMap()) {
    if (index >= 0) names.push_back(t.Row(index).name);
  }
  return names;
}

const std::vector<std::string> kAlways = {"Control Transfer Command(Not Verify)",
                                          "Get Device Descriptor", "Get Configure Descriptor",
                                          "Reset Device"};

// `more` must be in table order, as the vectors are compared element by element.
std::vector<std::string> With(std::vector<std::string> more) {
  std::vector<std::string> all = kAlways;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

TEST(TestCommandTableTest, PipesEnableTheirRows) {
  // The cases cover these rules: the bulk checks need an interrupt IN pipe too, a number used
  // twice gives one reset row, control pipes give no read or write row, and numbers above 8 give
  // no reset row. The interrupt case lists endpoint 8 before 4 to show that rows follow the table,
  // not the pipes.
  struct Case {
    const char* name;
    std::vector<PipeRecord> pipes;
    std::vector<std::string> rows;
  } cases[] = {
      {"bulk in and out",
       {Pipe(1, 1, 2), Pipe(2, 0, 2)},
       With({"Reset Endpoint1", "Reset Endpoint2", "Read Bulk Data",
             "Write Bulk Data(Not Verify)"})},
      {"bulk and interrupt in",
       {Pipe(1, 1, 2), Pipe(2, 0, 2), Pipe(3, 1, 3)},
       With({"Reset Endpoint1", "Reset Endpoint2", "Reset Endpoint3", "Read Bulk Data",
             "Write Bulk Data(Not Verify)", "Write Bulk Data,then Check(Not Verify)",
             "Read Interrupt Data(Not Verify)", "Read/Write Bulk Data and Check"})},
      {"one endpoint both ways", {Pipe(1, 1, 0), Pipe(1, 0, 0)}, With({"Reset Endpoint1"})},
      {"endpoint 9 and up", {Pipe(9, 1, 0), Pipe(15, 0, 0)}, kAlways},
      {"interrupt both ways",
       {Pipe(8, 1, 3), Pipe(4, 0, 3)},
       With({"Reset Endpoint4", "Reset Endpoint8", "Read Interrupt Data(Not Verify)",
             "Write Interrupt Data(Not Verify)", "Write Interrupt Data,then Check(Not Verify)"})},
      {"isochronous both ways",
       {Pipe(5, 1, 1), Pipe(6, 0, 1)},
       With({"Reset Endpoint5", "Reset Endpoint6", "Read Isochronous Data",
             "Write Isochronous Data", "Write Isochronous Data,then Check(Not Verify)",
             "Start ISOchronous(Not Verify)", "Stop ISOchronous(Not Verify)"})},
  };
  // One table serves all the cases, so a flag left over from an earlier case would appear as an
  // extra row.
  TestCommandTable table;
  for (const Case& c : cases) {
    table.Recompute(c.pipes);
    EXPECT_EQ(Rows(table), c.rows) << c.name;
  }
  // Recompute starts from rows 0 to 3 again.
  table.Recompute({});
  EXPECT_EQ(Rows(table), kAlways);
  std::array<int, kTestCommandCount> map = table.RowMap();
  EXPECT_EQ(map[3], 3);
  // Only four rows are enabled now, so the map's entries from 4 on are -1.
  EXPECT_EQ(map[4], -1);
  EXPECT_EQ(map[23], -1);
}

TEST(TestCommandTableTest, ActionsAndResetPipes) {
  EXPECT_EQ(ActionOf(kCmdControlTransfer), TestCommandAction::kNotVerify);
  EXPECT_EQ(ActionOf(kCmdGetDeviceDescriptor), TestCommandAction::kGetDeviceDescriptor);
  EXPECT_EQ(ActionOf(kCmdGetConfigDescriptor), TestCommandAction::kGetConfigDescriptor);
  EXPECT_EQ(ActionOf(kCmdResetDevice), TestCommandAction::kResetDevice);
  EXPECT_EQ(ActionOf(kCmdReadBulk), TestCommandAction::kReadBulk);
  EXPECT_EQ(ActionOf(kCmdReadIso), TestCommandAction::kReadIso);
  EXPECT_EQ(ActionOf(kCmdWriteIso), TestCommandAction::kWriteIso);
  EXPECT_EQ(ActionOf(kCmdBulkInterruptCheck), TestCommandAction::kBulkInterrupt);
  // These rows can be enabled in the list and still lead only to the "Not Verify" action.
  for (int i : {13, 14, 15, 16, 17, 20, 22, 23}) {
    EXPECT_EQ(ActionOf(i), TestCommandAction::kNotVerify) << i;
  }
  for (int i = kCmdResetEndpoint1; i <= kCmdResetEndpoint8; ++i) {
    EXPECT_EQ(ActionOf(i), TestCommandAction::kResetPipe);
  }
  // "Reset EndpointN" resets the first pipe whose endpoint number is N,
  // wherever it stands in the list.
  const std::vector<PipeRecord> pipes = {Pipe(2, 0, 2), Pipe(1, 1, 2), Pipe(1, 0, 2)};
  // Endpoint 1 stands at positions 1 and 2, and the first of them wins.
  EXPECT_EQ(ResetPipeName(kCmdResetEndpoint1, pipes), "PIPE01");
  EXPECT_EQ(ResetPipeName(kCmdResetEndpoint1 + 1, pipes), "PIPE00");
  EXPECT_EQ(ResetPipeName(kCmdResetEndpoint1 + 2, pipes), "");
  EXPECT_EQ(ResetPipeName(kCmdResetEndpoint1 + 1, {Pipe(2, 1, 2)}), "PIPE00");
  EXPECT_EQ(ResetPipeName(kCmdResetEndpoint8, {}), "");
}

TEST(TestCommandTableTest, EndpointRowTexts) {
  // 0x1400 is 5120, which splits into 2 * 2048 + 1024.
  EXPECT_EQ(
      EndpointRowTexts(Pipe(5, 1, 1, 0x1400, 1)),
      (std::array<std::string, 5>{"    5", "IN ", "Isochronous", " 1024 (HBW = 2)", "    1"}));
  // A bulk size is shown whole: 0x1200 is 4608, with no HBW part split off.
  EXPECT_EQ(EndpointRowTexts(Pipe(2, 0, 2, 0x1200, 0)),
            (std::array<std::string, 5>{"    2", "OUT", "Bulk       ", " 4608", "    0"}));
  EXPECT_EQ(EndpointRowTexts(Pipe(3, 1, 3, 64, 4))[2], "Interrupt  ");
  EXPECT_EQ(EndpointRowTexts(Pipe(0, 0, 0, 64, 0))[2], "Control    ");
  // 500 - 4 - 290 = 206.
  EXPECT_EQ(IntervalColumnWidth(500), 206);
}

}  // namespace
}  // namespace zamble
