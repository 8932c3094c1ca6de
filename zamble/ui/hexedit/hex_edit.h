// An editor for a block of bytes in up to three columns: the address of each
// row, the bytes as hexadecimal pairs and the same bytes as characters. The
// control draws itself completely; HexEditModel holds what it shows and does
// every edit, this class turns keys, characters, the mouse, the scroll bar
// and the clipboard into the model's steps.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QPoint>
#include <QString>
#include <span>

#include "zamble/ui/hexedit/hex_edit_model.h"

class QMenu;

class CHexEdit : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The clipboard format of the raw bytes.
  static constexpr const char* kBinaryFormat = "BinaryData";
  // Edit commands of the context menu.
  static constexpr int kIdEditClear = 57632;
  static constexpr int kIdEditCopy = 57634;
  static constexpr int kIdEditCut = 57635;
  static constexpr int kIdEditPaste = 57637;
  static constexpr int kIdEditSelectAll = 57642;
  static constexpr int kIdEditUndo = 57643;

  explicit CHexEdit(QWidget* parent = nullptr);

  void SetOptions(bool showAddress, bool showHex, bool showChars, bool wideAddress);
  void SetData(std::span<const uint8_t> bytes);
  // Copies at most `size` bytes; returns the length.
  int GetData(uint8_t* dest, int size) const { return model_.GetData(dest, size); }
  int GetDataLength() const { return model_.Length(); }
  void SetBytesPerRow(int n);
  // The selection as start and end (exclusive), -1 and -1 without one.
  void GetSel(int& start, int& end) const;
  const HexEditModel& Model() const { return model_; }

  // The control's own window text; nothing it shows or edits changes it.
  QString WindowText() const { return windowText_; }
  void SetWindowText(const QString& text);

  // The context menu as it would open now (the caller owns it); each action
  // carries its command id as data.
  QMenu* BuildContextMenu();
  void OnEditClear();
  void OnEditCopy();
  void OnEditCut();
  void OnEditPaste();
  void OnEditSelectAll();
  void OnEditUndo() {}

 signals:
  void WindowTextChanged();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override {}
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void scrollContentsBy(int dx, int dy) override {}

 private:
  void Changed();
  void UpdateLayout();
  void SyncScrollBars();
  void OnScrollValue(int row);

  HexEditModel model_;
  QFont font_;
  QString windowText_;
  bool syncing_ = false;
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint pressPos_;
};
