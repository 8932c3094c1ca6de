/*
 * Shows test messages as rows with a time and writes the same text to a log file. AddLogLine cuts
 * the message and takes the time once, so row and file line agree. The constructor opens the file
 * but does not set up the columns; InsertLogColumns does that and has to be called separately.
 */
#include "zamble/ui/test_log_list.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPalette>

#include "zamble/ui/test_log_text.h"

CTestLogList::CTestLogList(const std::string& fileName, QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  header()->setStretchLastSection(false);
  OpenLogFile(fileName);
}

CTestLogList::~CTestLogList() = default;

bool CTestLogList::InsertLogColumns() {
  setColumnCount(2);
  setHeaderLabels({QStringLiteral("Message"), QStringLiteral("Time")});
  setColumnWidth(0, kMessageWidth);
  setColumnWidth(1, kTimeWidth);
  headerItem()->setTextAlignment(0, Qt::AlignLeft);
  headerItem()->setTextAlignment(1, Qt::AlignLeft);
  return true;
}

bool CTestLogList::OpenLogFile(const std::string& fileName) {
  return file_.Open(fileName);
}

void CTestLogList::CloseLogFile() {
  file_.Close();
}

void CTestLogList::AddLogLine(const std::string& message, int colourFlag) {
  const std::string time = zamble::LogTimeText(plat::GetLocalTime());
  const std::string shown = zamble::CutLogMessage(message);
  const QString text = QString::fromLatin1(shown.c_str());

  auto* row = new QTreeWidgetItem(this);
  row->setText(0, text);
  row->setText(1, QString::fromLatin1(time.c_str()));

  // One colour for the whole list, as the last caller asked.
  QPalette p = palette();
  // A flag other than 1 gives red, and rows already in the list change colour too.
  p.setColor(QPalette::Text, colourFlag == 1 ? QColor(0, 0, 0) : QColor(255, 0, 0));
  setPalette(p);

  scrollToItem(row);
  // The 10 pixels leave some room beside the text. The column only grows, so a short message does
  // not narrow it again.
  int needed = fontMetrics().horizontalAdvance(text) + 10;
  if (columnWidth(0) < needed) setColumnWidth(0, needed);

  file_.Write(zamble::LogFileLine(time, shown));
}

// Removes only the rows; the log file keeps its lines and stays open.
bool CTestLogList::ClearLog() {
  clear();
  return true;
}
