#include "zamble/ui/testdlg/test_log_list.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPalette>
#include <QTimer>
#include <algorithm>

#include "zamble/ui/testdlg/test_log_text.h"

CTestLogList::CTestLogList(const std::string& fileName, QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  header()->setStretchLastSection(false);
  MeasureAsciiAdvances();
  OpenLogFile(fileName);
}

CTestLogList::~CTestLogList() {
  qDeleteAll(pending_);
}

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
  const QString text = QString::fromStdString(shown);

  auto* row = new QTreeWidgetItem();
  row->setText(0, text);
  row->setText(1, QString::fromStdString(time));
  pending_.append(row);
  colour_ = colourFlag == 1 ? QColor(0, 0, 0) : QColor(255, 0, 0);
  neededWidth_ = std::max(neededWidth_, WidthNeeded(text));

  file_.Write(zamble::LogFileLine(time, shown));

  // A batch as large as the list so far keeps the total work linear: each
  // flush lays the whole list out again to scroll.
  if (pending_.size() >= std::max<qsizetype>(kBatchRows, topLevelItemCount())) {
    Flush();
  } else if (!flushQueued_) {
    flushQueued_ = true;
    QTimer::singleShot(0, this, [this] { Flush(); });
  }
}

void CTestLogList::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) MeasureAsciiAdvances();
  QTreeWidget::changeEvent(event);
}

void CTestLogList::MeasureAsciiAdvances() {
  const QFontMetrics fm = fontMetrics();
  for (size_t c = 0; c < asciiAdvance_.size(); ++c) {
    asciiAdvance_[c] = fm.horizontalAdvance(QChar(static_cast<char16_t>(c)));
  }
}

int CTestLogList::WidthNeeded(const QString& text) const {
  // Laying a text out is the dearest step of a row: a plain ASCII text whose
  // width by its characters' advances (with room for kerning) cannot widen
  // the column is not laid out.
  int estimate = 0;
  bool ascii = true;
  for (QChar c : text) {
    if (c.unicode() >= asciiAdvance_.size()) {
      ascii = false;
      break;
    }
    estimate += asciiAdvance_[c.unicode()];
  }
  if (ascii && estimate + estimate / 8 + 10 <= std::max(columnWidth(0), neededWidth_)) return 0;
  return fontMetrics().horizontalAdvance(text) + 10;
}

void CTestLogList::Flush() {
  flushQueued_ = false;
  if (pending_.isEmpty()) return;
  QList<QTreeWidgetItem*> rows;
  rows.swap(pending_);
  addTopLevelItems(rows);

  // One colour for the whole list, as the last caller asked.
  if (palette().color(QPalette::Text) != colour_) {
    QPalette p = palette();
    p.setColor(QPalette::Text, colour_);
    setPalette(p);
  }
  scrollToItem(rows.last());
  if (columnWidth(0) < neededWidth_) setColumnWidth(0, neededWidth_);
  neededWidth_ = 0;
}

bool CTestLogList::ClearLog() {
  qDeleteAll(pending_);
  pending_.clear();
  clear();
  return true;
}
