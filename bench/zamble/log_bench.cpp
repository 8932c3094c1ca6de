// Times 100,000 rows added to the device test's log, and written to its log
// file, one AddLogLine at a time (as a failing test logs them, without an
// event loop in between), against a plain list widget that takes the same
// rows in one call and scrolls to the last. Prints both times and the ratio,
// ours to the plain list's.
//
//   zamble_log_bench [rows]
#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_figures.h"
#include "zamble/ui/testdlg/test_log_list.h"

namespace {

using Clock = std::chrono::steady_clock;
using ftbench::Seconds;

std::string Row(int i) {
  char text[64];
  std::snprintf(text, sizeof text, " Error (Index = %x), expect = 0x%x", i, i);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;

  // The rows go to a log file too, as in the test dialog.
  QTemporaryDir folder;
  CTestLogList log(folder.filePath(QStringLiteral("USB@bench.DAT")).toStdString());
  log.InsertLogColumns();
  log.resize(640, 200);
  log.show();
  auto t0 = Clock::now();
  for (int i = 0; i < rows; ++i) log.AddLogLine(Row(i), 1);
  log.Flush();
  QApplication::processEvents();
  auto t1 = Clock::now();

  QTreeWidget plain;
  plain.setColumnCount(2);
  plain.setUniformRowHeights(true);
  plain.resize(640, 200);
  plain.show();
  auto t2 = Clock::now();
  QList<QTreeWidgetItem*> items;
  for (int i = 0; i < rows; ++i) {
    auto* item = new QTreeWidgetItem();
    item->setText(0, QString::fromStdString(Row(i)));
    item->setText(1, QStringLiteral("00:00:00 01/01/26"));
    items.append(item);
  }
  plain.addTopLevelItems(items);
  plain.scrollToItem(items.last());
  QApplication::processEvents();
  auto t3 = Clock::now();

  const double ours = Seconds(t0, t1);
  const double theirs = Seconds(t2, t3);
  std::printf("test log, %d rows: %.3f s\n", log.topLevelItemCount(), ours);
  std::printf("plain list, %d rows at once: %.3f s\n", plain.topLevelItemCount(), theirs);
  std::printf("ratio ours/plain: %.2f\n", theirs > 0 ? ours / theirs : 0.0);
  return log.topLevelItemCount() == rows ? 0 : 1;
}
