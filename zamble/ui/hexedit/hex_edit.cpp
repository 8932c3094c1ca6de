/*
 * Passes input events to the model, after which Changed() recomputes the layout from font and
 * viewport, copies the model's scroll state into the bars and asks for a repaint. Painting reads
 * rows, caret and selection back from the model. The vertical bar is both an input and an output,
 * so syncing_ marks the moments when the widget itself sets it. Clipboard access stays on this
 * side: the model only answers that a copy, cut or paste is due. A drag needs its order: the press
 * stores the point, a move beyond the threshold starts the selection, the release ends it.
 */
#include "zamble/ui/hexedit/hex_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <vector>

#include "platform/base/trace.h"

namespace {

// The QByteArray constructor copies the bytes, so the vector may be a temporary, as it is in
// OnEditCopy.
QByteArray ToBytes(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

}  // namespace

CHexEdit::CHexEdit(QWidget* parent) : QAbstractScrollArea(parent) {
  font_ = QFont(QStringLiteral("Courier New"));
  font_.setStyleHint(QFont::TypeWriter);
  font_.setFixedPitch(true);
  font_.setPixelSize(12);
  setFont(font_);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  // Qt then skips clearing the viewport before a paint, which is fine only because paintEvent
  // covers the whole viewport with its buffer.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::IBeamCursor);
  // scrollContentsBy is overridden to do nothing, so this connection is the one way a scroll bar
  // movement reaches the model.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int v) { OnScrollValue(v); });
  UpdateLayout();
}

void CHexEdit::SetOptions(bool showAddress, bool showHex, bool showChars, bool wideAddress) {
  model_.SetOptions(showAddress, showHex, showChars, wideAddress);
  Changed();
}

void CHexEdit::SetData(std::span<const uint8_t> bytes) {
  model_.SetData(bytes);
  Changed();
}

void CHexEdit::SetBytesPerRow(int n) {
  model_.SetBytesPerRow(n);
  Changed();
}

void CHexEdit::GetSel(int& start, int& end) const {
  start = model_.SelStart();
  end = model_.SelEnd();
}

void CHexEdit::SetWindowText(const QString& text) {
  if (text == windowText_) return;
  windowText_ = text;
  emit WindowTextChanged();
}

// Runs after a model step. The layout comes first because the step may have changed the length,
// the top row or the columns that the next paint relies on.
void CHexEdit::Changed() {
  UpdateLayout();
  viewport()->update();
}

void CHexEdit::UpdateLayout() {
  QFontMetrics fm(font_);
  model_.UpdateLayout(fm.horizontalAdvance(QLatin1Char('0')), fm.height(), viewport()->height());
  SyncScrollBars();
}

// Setting the range or value can emit valueChanged, which ends up in OnScrollValue. Without
// syncing_ the model would be scrolled again, and its caret moved, by its own update. The vertical
// values are rows, not bytes or pixels; fewer bytes than one row give a maximum of -1, which is
// raised to the minimum here.
void CHexEdit::SyncScrollBars() {
  syncing_ = true;
  HexEditModel::ScrollBar v = model_.VerticalBar();
  verticalScrollBar()->setRange(v.min, std::max(v.max, v.min));
  verticalScrollBar()->setPageStep(std::max(v.page, 1));
  verticalScrollBar()->setValue(v.pos);
  HexEditModel::ScrollBar h = model_.HorizontalBar();
  horizontalScrollBar()->setRange(0, h.max);
  horizontalScrollBar()->setPageStep(h.page);
  horizontalScrollBar()->setValue(0);
  syncing_ = false;
}

// Only movements from outside SyncScrollBars get through. The model clamps the row and moves the
// caret by the same distance as the view.
void CHexEdit::OnScrollValue(int row) {
  if (syncing_) return;
  model_.VScroll(HexEditModel::Scroll::kThumb, row);
  Changed();
}

void CHexEdit::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  UpdateLayout();
}

bool CHexEdit::event(QEvent* e) {
  // The control wants every key, Tab included.
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // QWidget::event would use Tab and Shift+Tab (Backtab) to move the focus, so both are handed
    // to keyPressEvent before the base class sees them.
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      keyPressEvent(k);
      return true;
    }
  }
  return QAbstractScrollArea::event(e);
}

void CHexEdit::paintEvent(QPaintEvent*) {
  if (model_.LayoutOutdated()) UpdateLayout();
  QWidget* vp = viewport();
  QPixmap buffer(vp->size());
  buffer.fill(Qt::white);
  {
    // Everything is drawn into the pixmap first, which avoids flicker. The enclosing block ends
    // this painter before the pixmap itself is drawn on the viewport.
    QPainter p(&buffer);
    p.setFont(font_);
    const QPalette& pal = palette();
    const int cw = model_.CharWidth();
    const int lh = model_.LineHeight();
    const int ascent = QFontMetrics(font_).ascent();
    // The selection is highlighted only in the column the caret's mode belongs to: hex cells for
    // either half of a byte, characters for kChars. In address mode neither flag is set.
    const bool hexSelected =
        model_.HasSelection() &&
        (model_.EditMode() == HexEditModel::kHexHigh || model_.EditMode() == HexEditModel::kHexLow);
    const bool charsSelected = model_.HasSelection() && model_.EditMode() == HexEditModel::kChars;
    // Fills the cell's background and then draws the text. The width is the character count times
    // the width of "0", which holds only for a fixed-pitch font; drawText expects the baseline,
    // hence the added ascent.
    auto cell = [&](int x, int y, const QString& text, bool selected) {
      QRect r(x, y, cw * static_cast<int>(text.size()), lh);
      p.fillRect(r, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
      p.setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
      p.drawText(x, y + ascent, text);
    };
    int y = 0;
    for (const HexEditModel::RowText& row : model_.VisibleRows(vp->height())) {
      if (model_.ShowAddress())
        cell(model_.AddressX(), y, QString::fromStdString(row.address), false);
      for (int j = 0; j < model_.BytesPerRow(); ++j) {
        int i = row.firstIndex + j;
        // Without a selection both ends are -1, so this is false for every index.
        bool sel = i >= model_.SelStart() && i < model_.SelEnd();
        if (model_.ShowHex()) {
          cell(model_.HexX() + j * 3 * cw, y,
               QString::fromStdString(row.hex.substr(static_cast<size_t>(j) * 3, 3)),
               hexSelected && sel);
        }
        // The last row's characters are not padded, unlike its hex text, so a short row ends here
        // earlier.
        if (model_.ShowChars() && j < static_cast<int>(row.chars.size())) {
          cell(model_.CharX() + j * cw, y, QString(QLatin1Char(row.chars[static_cast<size_t>(j)])),
               charsSelected && sel);
        }
      }
      y += lh;
    }
    // The caret: inverted, only inside the client area.
    if (hasFocus() && model_.CaretShown() && model_.Length() > 0) {
      QRect caret(model_.CaretX(), model_.CaretY(), model_.CaretWidth(), lh);
      if (vp->rect().contains(caret.topLeft())) {
        // XOR with white inverts the pixels, which keeps the character under the caret readable.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(caret, Qt::white);
      }
    }
  }
  QPainter(vp).drawPixmap(0, 0, buffer);
  plat::Trace("%i %i\n", model_.Top(), model_.SelStart());
}

void CHexEdit::keyPressEvent(QKeyEvent* e) {
  using Key = HexEditModel::Key;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  // Accepted even when the key does nothing below, so that it does not travel on to the parent
  // widget.
  e->accept();
  if (model_.Length() == 0) return;
  auto key = [&](Key k) {
    model_.KeyDown(k, shift, ctrl);
    Changed();
  };
  switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Shift+Tab does the same as Tab, because the model ignores Shift for this key.
      return key(Key::kTab);
    case Qt::Key_PageUp:
      return key(Key::kPageUp);
    case Qt::Key_PageDown:
      return key(Key::kPageDown);
    case Qt::Key_Home:
      return key(Key::kHome);
    case Qt::Key_End:
      return key(Key::kEnd);
    case Qt::Key_Left:
      return key(Key::kLeft);
    case Qt::Key_Right:
      return key(Key::kRight);
    case Qt::Key_Up:
      return key(Key::kUp);
    case Qt::Key_Down:
      return key(Key::kDown);
    case Qt::Key_Insert:
      return key(Key::kInsert);
    case Qt::Key_Delete:
      return key(Key::kDelete);
    case Qt::Key_Backspace:
      model_.Char('\b', false);
      return Changed();
    default:
      break;
  }
  char ch = 0;
  // Ctrl combinations are turned into the control codes the model expects, the letter's code minus
  // 0x40: C is 0x43, giving 0x03. Other combinations are dropped.
  if (ctrl) {
    switch (e->key()) {
      case Qt::Key_C:
        ch = 0x03;
        break;
      case Qt::Key_X:
        ch = 0x18;
        break;
      case Qt::Key_V:
        ch = 0x16;
        break;
      case Qt::Key_Z:
        ch = 0x1A;
        break;
      default:
        return;
    }
  } else {
    QByteArray text = e->text().toLatin1();
    // A modifier pressed alone has no text and stops here.
    if (text.size() != 1) return;
    ch = text[0];
  }
  // The model changes its own bytes at once but has no clipboard, so those three requests come
  // back as results to be carried out here.
  switch (model_.Char(ch, ctrl)) {
    case HexEditModel::CharResult::kCopy:
      OnEditCopy();
      break;
    case HexEditModel::CharResult::kCut:
      OnEditCut();
      break;
    case HexEditModel::CharResult::kPaste:
      OnEditPaste();
      break;
    case HexEditModel::CharResult::kNone:
      break;
  }
  Changed();
}

void CHexEdit::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
  setFocus(Qt::MouseFocusReason);
  QPoint pos = e->position().toPoint();
  if (e->modifiers() & Qt::ShiftModifier) {
    // pressed_ stays unset, so moving on after a Shift+click does not start a drag that would
    // replace the extended selection.
    model_.Click(pos.x(), pos.y(), true);
  } else {
    model_.Click(pos.x(), pos.y(), false);
    pressed_ = true;
    dragging_ = false;
    pressPos_ = pos;
  }
  Changed();
}

void CHexEdit::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return;
  QPoint pos = e->position().toPoint();
  if (!dragging_) {
    if ((pos - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
    dragging_ = true;
    // The drag starts from the point of the press, not the current one; otherwise the bytes passed
    // before the threshold was reached would be left out of the selection.
    model_.DragStart(pressPos_.x(), pressPos_.y());
  }
  model_.DragTo(pos.x(), pos.y(), viewport()->height());
  Changed();
}

void CHexEdit::mouseReleaseEvent(QMouseEvent* e) {
  pressed_ = false;
  dragging_ = false;
  e->accept();
}

void CHexEdit::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  // SelectAll hides the caret, and gaining focus must not bring it back while a selection exists.
  if (model_.Length() > 0 && !model_.HasSelection()) model_.SetCaretShown(true);
  viewport()->update();
}

void CHexEdit::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  // The caret's state needs no change: paintEvent leaves it out while the focus is elsewhere.
  viewport()->update();
}

QMenu* CHexEdit::BuildContextMenu() {
  auto* menu = new QMenu(this);
  auto add = [&](const QString& text, int id, bool enabled, void (CHexEdit::*handler)()) {
    QAction* a = menu->addAction(text);
    a->setData(id);
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  const bool sel = model_.HasSelection();
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  const bool canPaste = clip && (clip->hasText() || clip->hasFormat(QLatin1String(kBinaryFormat)));
  // Kept disabled because there is no undo; OnEditUndo is empty.
  add(QStringLiteral("&Undo"), kIdEditUndo, false, &CHexEdit::OnEditUndo);
  menu->addSeparator();
  add(QStringLiteral("Cu&t"), kIdEditCut, sel, &CHexEdit::OnEditCut);
  add(QStringLiteral("&Copy"), kIdEditCopy, sel, &CHexEdit::OnEditCopy);
  add(QStringLiteral("&Paste"), kIdEditPaste, canPaste, &CHexEdit::OnEditPaste);
  add(QStringLiteral("&Delete"), kIdEditClear, sel, &CHexEdit::OnEditClear);
  menu->addSeparator();
  add(QStringLiteral("Select &All"), kIdEditSelectAll, true, &CHexEdit::OnEditSelectAll);
  return menu;
}

void CHexEdit::contextMenuEvent(QContextMenuEvent* e) {
  QPoint at = e->reason() == QContextMenuEvent::Keyboard ? viewport()->mapToGlobal(QPoint(5, 5))
                                                         : e->globalPos();
  QMenu* menu = BuildContextMenu();
  // popup() returns at once, so the menu has to outlive this method and deletes itself when
  // closed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(at);
}

void CHexEdit::OnEditClear() {
  if (!model_.HasSelection()) return;
  model_.DeleteRange(model_.SelStart(), model_.SelEnd());
  Changed();
}

// Offers the selection in two forms. The raw bytes survive a copy and paste between these
// controls, while the text may lose them: in the character column 41 00 becomes "A.".
void CHexEdit::OnEditCopy() {
  if (!model_.HasSelection()) return;
  auto* mime = new QMimeData;
  mime->setData(QLatin1String(kBinaryFormat), ToBytes(model_.SelectedBytes()));
  mime->setText(QString::fromLatin1(model_.SelectedText()));
  // The clipboard takes ownership of mime, so it must not be deleted here.
  QApplication::clipboard()->setMimeData(mime);
}

void CHexEdit::OnEditCut() {
  if (!model_.HasSelection()) return;
  // Copying has to come first, as deleting clears the selection.
  OnEditCopy();
  OnEditClear();
}

void CHexEdit::OnEditPaste() {
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  if (!clip) return;
  QByteArray bytes;
  // Raw bytes win over text. Plain text is inserted as its UTF-8 bytes and not read as hex digits:
  // "41" adds the two bytes 34 31. With neither form the array stays empty and Paste changes
  // nothing.
  if (clip->hasFormat(QLatin1String(kBinaryFormat))) {
    bytes = clip->data(QLatin1String(kBinaryFormat));
  } else if (clip->hasText()) {
    bytes = clip->text().toUtf8();
  }
  model_.Paste(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                        static_cast<size_t>(bytes.size())));
  Changed();
}

void CHexEdit::OnEditSelectAll() {
  model_.SelectAll();
  Changed();
}
