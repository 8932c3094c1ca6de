// The descriptor list beside the bus tree: one row per piece of descriptor
// text, in three columns of which the first holds the text.
#pragma once

#include <QTreeWidget>
#include <array>
#include <string>

class CCtrlExView : public QTreeWidget {
  Q_OBJECT

 public:
  static constexpr int kCellMargin = 12;

  explicit CCtrlExView(QWidget* parent = nullptr);

  void OnInitialUpdate();
  // Appends a row: the first text in column 0, the others in columns 1 and
  // 2; a null text leaves its column empty. Line ends are not shown. A
  // column narrower than a text's width plus kCellMargin widens to it.
  void AddLine(const std::array<const char*, 3>& texts);
  void Clear();
};
