/*
 * These tests drive CTestLogList without showing it, under a fake clock that keeps the time texts
 * predictable. AddLogLine writes to the file at once but holds the row back, so a test must call
 * Flush, let the event loop run, or add a full batch before it looks at the list. The log file is
 * read back byte for byte, and the box for a file that cannot be opened is caught by scripted
 * message boxes.
 */
#include "zamble/ui/testdlg/test_log_list.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <fstream>
#include <sstream>

#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/ui/qt_test_app.h"
#include "sim/storage/temp_folder_for_test.h"
#include "zamble/ui/testdlg/test_log_text.h"

namespace {

// Binary mode keeps the CR LF of each log line as it stands in the file, so the comparisons cover
// the line ends too.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Built from the same two calls as in AddLogLine, so the text matches a row's time as long as the
// fake clock has not moved between them.
std::string Now() {
  return zamble::LogTimeText(plat::GetLocalTime());
}

TEST(TestLogListTest, RowsCarryTheirTimeAndGoToTheFile) {
  plat::ScopedFakeClock clock;
  sim::TempFolder folder;
  const std::string path = folder / "USB@20251222000000.DAT";
  CTestLogList log;
  EXPECT_FALSE(log.LogFileOpen());
  ASSERT_TRUE(log.InsertLogColumns());
  EXPECT_EQ(log.headerItem()->text(0).toStdString(), "Message");
  EXPECT_EQ(log.headerItem()->text(1).toStdString(), "Time");
  EXPECT_EQ(log.columnWidth(0), 500);
  EXPECT_EQ(log.columnWidth(1), 100);
  ASSERT_TRUE(log.OpenLogFile(path));
  ASSERT_TRUE(log.LogFileOpen());

  // Taken before the clock moves; the check that t1 and t2 differ ensures that a row carrying the
  // wrong time would be noticed.
  const std::string t1 = Now();
  log.AddLogLine("\n===================\nUSB_DEVICE_DESCRIPTOR\n", 1);
  clock->Advance(61000);
  const std::string t2 = Now();
  ASSERT_NE(t1, t2);
  log.AddLogLine("Opened successfully.\n", 1);
  log.AddLogLine("a\tb", 1);
  log.Flush();

  ASSERT_EQ(log.topLevelItemCount(), 3);
  // The leading break is dropped and the text ends at the next one, so only the 19 equals signs
  // remain and the descriptor name is not shown.
  EXPECT_EQ(log.topLevelItem(0)->text(0).toStdString(), std::string(19, '='));
  EXPECT_EQ(log.topLevelItem(0)->text(1).toStdString(), t1);
  EXPECT_EQ(log.topLevelItem(1)->text(0).toStdString(), "Opened successfully.");
  EXPECT_EQ(log.topLevelItem(1)->text(1).toStdString(), t2);
  EXPECT_EQ(log.topLevelItem(2)->text(0).toStdString(), "a   b");

  log.CloseLogFile();
  EXPECT_FALSE(log.LogFileOpen());
  log.AddLogLine("after close", 1);  // shown, not written
  log.Flush();
  EXPECT_EQ(log.topLevelItemCount(), 4);
  // Three lines only, the last two sharing t2: the row added after CloseLogFile is in the list but
  // not here.
  EXPECT_EQ(FileText(path), t1 + ":\t===================\r\n" + t2 + ":\tOpened successfully.\r\n" +
                                t2 + ":\ta   b\r\n");

  // A second opening of the same file appends.
  CTestLogList again(path);
  EXPECT_TRUE(again.LogFileOpen());
  again.AddLogLine("more", 1);
  again.CloseLogFile();
  EXPECT_EQ(FileText(path).substr(FileText(path).size() - 6), "more\r\n");
}

TEST(TestLogListTest, WidensTheMessageColumnAndColoursTheList) {
  plat::ScopedFakeClock clock;
  CTestLogList log;
  log.InsertLogColumns();
  const std::string longText(120, 'W');
  log.AddLogLine(longText, 1);
  log.Flush();
  // The same sum as in WidthNeeded, text width plus 10. It has to exceed the starting width of
  // 500, or the column would have no reason to grow and the next check would prove nothing.
  const int needed = log.fontMetrics().horizontalAdvance(QString::fromStdString(longText)) + 10;
  ASSERT_GT(needed, 500);
  EXPECT_EQ(log.columnWidth(0), needed);
  log.AddLogLine("short", 1);  // it never narrows
  log.Flush();
  EXPECT_EQ(log.columnWidth(0), needed);
  EXPECT_EQ(log.palette().color(QPalette::Text), QColor(0, 0, 0));
  // One row with flag 0 turns the whole list red, the earlier black rows included, because Flush
  // sets the colour in the list's palette and not on the row.
  log.AddLogLine("failed", 0);
  log.Flush();
  EXPECT_EQ(log.palette().color(QPalette::Text), QColor(255, 0, 0));
  // Text beyond ASCII, shown as UTF-8, widens the column to its own width.
  std::string wide;
  // Three bytes a round give 100 characters, not 300. Their codes lie beyond the 128 measured
  // advances, so WidthNeeded gives up its estimate and measures the text itself.
  for (int i = 0; i < 100; ++i) wide += "\xE4\xB8\xAD";
  log.AddLogLine(wide, 1);
  log.Flush();
  const QString shown = log.topLevelItem(log.topLevelItemCount() - 1)->text(0);
  EXPECT_EQ(shown, QString::fromStdString(wide));
  const int wideNeeded = log.fontMetrics().horizontalAdvance(shown) + 10;
  // The larger of the two widths, since which text is wider depends on the font and the column
  // keeps its width when the new text needs less.
  EXPECT_EQ(log.columnWidth(0), std::max(needed, wideNeeded));
  EXPECT_TRUE(log.ClearLog());
  EXPECT_EQ(log.topLevelItemCount(), 0);
}

TEST(TestLogListTest, AFileThatCannotBeOpenedIsReportedOnce) {
  plat::ScopedFakeClock clock;
  sim::TempFolder folder;
  plat::ScriptedMessageBoxes boxes;
  CTestLogList log;
  log.InsertLogColumns();
  EXPECT_FALSE(log.OpenLogFile(""));
  EXPECT_EQ(boxes.Count(), 0u);
  // True means only that a name was given; whether the file is really open has to be asked of
  // LogFileOpen.
  EXPECT_TRUE(log.OpenLogFile(folder / "missing/USB@1.DAT"));
  EXPECT_FALSE(log.LogFileOpen());
  log.AddLogLine("one", 1);
  log.AddLogLine("two", 1);
  log.Flush();
  EXPECT_EQ(log.topLevelItemCount(), 2);
  // The one box comes from opening. The two rows added afterwards still reach the list, and their
  // writes to the closed file report nothing.
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "Can't open log file");
}

TEST(TestLogListTest, RowsArriveInBatchesThatGrowWithTheList) {
  plat::ScopedFakeClock clock;
  sim::TempFolder folder;
  const std::string path = folder / "USB@batches.DAT";
  CTestLogList log(path);
  log.InsertLogColumns();
  // A few rows wait for the event loop; the file has them at once.
  for (int i = 0; i < 3; ++i) log.AddLogLine("row", 1);
  EXPECT_EQ(log.topLevelItemCount(), 0);
  EXPECT_EQ(log.PendingRows(), 3u);
  // The file is still open here, so the size is right only if each line has already left the
  // program's buffer. A line is the time text plus 7 bytes: with 17 characters of time that is 24,
  // and 72 for three rows.
  EXPECT_EQ(FileText(path).size(), 3 * (Now().size() + std::string(":\trow\r\n").size()));
  QCoreApplication::processEvents();
  EXPECT_EQ(log.topLevelItemCount(), 3);
  EXPECT_EQ(log.PendingRows(), 0u);

  // Without an event loop (a test that holds the window) the rows go in
  // batches: the first of 1024 rows, then each as large as the list.
  std::vector<int> counts;
  for (int i = 0; i < 10000; ++i) {
    const int before = log.topLevelItemCount();
    log.AddLogLine("more", 1);
    if (log.topLevelItemCount() != before) counts.push_back(log.topLevelItemCount());
  }
  // Three rows are already in the list. The batch limit is max(1024, 3) = 1024, giving 1027; from
  // then on it equals the list's size, so the count doubles to 2054, 4108 and 8216. The remaining
  // 1787 rows stay below the next limit of 8216 and need the Flush that follows.
  EXPECT_EQ(counts, (std::vector<int>{1027, 2054, 4108, 8216}));
  log.Flush();
  EXPECT_EQ(log.topLevelItemCount(), 10003);
  EXPECT_EQ(log.topLevelItem(10002)->text(0).toStdString(), "more");
  // The list ends scrolled to its last row.
  EXPECT_EQ(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum());
  log.CloseLogFile();
}

}  // namespace
