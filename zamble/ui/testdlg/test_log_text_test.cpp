/*
 * Checks the log's text functions against fixed times and messages, then TestLogFile against real
 * files in a temporary folder. The text cases need no clock, since Time builds the local time by
 * hand. The file cases cover appending to existing content and a path whose folder does not exist.
 */
#include "zamble/ui/testdlg/test_log_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/scripted_message_boxes.h"
#include "sim/storage/temp_folder_for_test.h"
#include "zamble/ui/testdlg/test_log_file.h"

namespace zamble {
namespace {

plat::LocalTime Time(int year, int month, int day, int hour, int minute, int second) {
  plat::LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The year is cut to two digits in the row's time, 2004 becoming 04, but written in full in the
// file name. An empty folder adds no backslash in front.
TEST(TestLogText, TimeAndFileNameStamps) {
  EXPECT_EQ(LogTimeText(Time(2004, 7, 1, 14, 5, 9)), "14:05:09 07/01/04");
  EXPECT_EQ(LogTimeText(Time(2026, 12, 21, 0, 0, 0)), "00:00:00 12/21/26");
  EXPECT_EQ(LogFileName("", Time(2026, 1, 2, 3, 4, 5)), "USB@20260102030405.DAT");
  EXPECT_EQ(LogFileName("D:\\logs", Time(2026, 12, 21, 23, 59, 58)),
            "D:\\logs\\USB@20261221235958.DAT");
}

TEST(TestLogText, RowShowsTheFirstLineWithTabsAsBlanks) {
  struct Case {
    const char* message;
    const char* shown;
  } cases[] = {
      {"\n===================\nUSB_DEVICE_DESCRIPTOR\n", "==================="},
      {"Opened successfully.\n", "Opened successfully."},
      {"a\tb\t", "a   b   "},
      {"\n\nsecond", ""},  // only one leading break is skipped
      {"plain", "plain"},
      {"", ""},
      {"\n", ""},
  };
  // For "\n\nsecond" the first break is erased and the second then stands at 0, so the cut there
  // leaves an empty text. The message is streamed out to name the failing case.
  for (const Case& c : cases) EXPECT_EQ(CutLogMessage(c.message), c.shown) << c.message;
  EXPECT_EQ(LogFileLine("14:05:09 07/01/04", "x   y"), "14:05:09 07/01/04:\tx   y\r\n");
}

TEST(TestLogFileTest, AppendsToTheEndAndReportsAFileItCannotOpen) {
  sim::TempFolder folder;
  const std::string path = folder / "USB@1.DAT";
  // The temporary stream closes at the end of this statement, so its bytes are on disk before
  // TestLogFile opens the same path.
  std::ofstream(path, std::ios::binary) << "kept\r\n";
  {
    TestLogFile file;
    EXPECT_FALSE(file.Open(""));
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.IsOpen());
    file.Write("one\r\n");
    file.Write("two\r\n");
  }  // closed by the destructor
  EXPECT_EQ(FileText(path), "kept\r\none\r\ntwo\r\n");

  plat::ScriptedMessageBoxes boxes;
  TestLogFile missing;
  // Open returns true for a name it could not open and false only for the empty one above; IsOpen
  // tells the real state, and the Write below is dropped without a second box.
  EXPECT_TRUE(missing.Open(folder / "no/such/folder/USB@2.DAT"));
  EXPECT_FALSE(missing.IsOpen());
  missing.Write("lost\r\n");
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "Can't open log file");
}

}  // namespace
}  // namespace zamble
