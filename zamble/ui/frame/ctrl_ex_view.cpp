#include "zamble/ui/frame/ctrl_ex_view.h"

#include <QHeaderView>

namespace {

struct ColumnDescription {
  const char* title;
  Qt::Alignment format;
  int width;
};

const ColumnDescription kColumns[3] = {
    {"Field Name", Qt::AlignLeft, 300},
    {"Value", Qt::AlignLeft, 150},
    {"Description", Qt::AlignLeft, 200},
};

QString RowText(const char* text) {
  QString s = QString::fromUtf8(text);
  s.remove(QLatin1Char('\r'));
  s.remove(QLatin1Char('\n'));
  return s;
}

}  // namespace

CCtrlExView::CCtrlExView(QWidget* parent) : QTreeWidget(parent) {
  // A report-style list that keeps its selection shown, its texts whole.
  setTextElideMode(Qt::ElideNone);
  header()->setStretchLastSection(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
}

void CCtrlExView::OnInitialUpdate() {
  setColumnCount(3);
  QStringList titles;
  for (int i = 0; i < 3; ++i) titles << QString::fromLatin1(kColumns[i].title);
  setHeaderLabels(titles);
  for (int i = 0; i < 3; ++i) {
    setColumnWidth(i, kColumns[i].width);
    headerItem()->setTextAlignment(i, kColumns[i].format);
  }
}

void CCtrlExView::AddLine(const std::array<const char*, 3>& texts) {
  auto* row = new QTreeWidgetItem(this);
  for (int i = 0; i < 3; ++i) {
    if (texts[static_cast<size_t>(i)] != nullptr) {
      const QString text = RowText(texts[static_cast<size_t>(i)]);
      row->setText(i, text);
      // A column widens to its widest text (with the cell's margins), so
      // that no row is cut; it never narrows below its starting width.
      const int needed = fontMetrics().horizontalAdvance(text) + kCellMargin;
      if (columnWidth(i) < needed) setColumnWidth(i, needed);
    }
  }
}

void CCtrlExView::Clear() {
  clear();
}
