/*
 * Translates between Qt geometry and the window rectangles of the placement arithmetic, which
 * include a caption and a frame around the client area. WindowRect adds these margins and
 * MoveWindow takes the same ones off, so the two must change together. Controls are read in screen
 * coordinates but placed in client coordinates.
 */
#include "trellon/station/ui/qt_layout_host.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

namespace trellon {
namespace {

constexpr const char* kDroppedHeight = "droppedHeight";

WinRect FromQRect(const QRect& r) {
  // Right and bottom lie one past the last pixel, unlike QRect::right(): left 10 and width 20 give
  // 30, not 29.
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

QWidget* QtLayoutHost::Control(int id) const {
  auto it = m_controls.find(id);
  // An unknown id and a control that has since been destroyed both give null, the latter through
  // QPointer.
  return it == m_controls.end() ? nullptr : it->second.data();
}

int QtLayoutHost::FullScreenWidth() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().width() : 0;
}

int QtLayoutHost::FullScreenHeight() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().height() - CaptionHeight() : 0;
}

int QtLayoutHost::CaptionHeight() {
  return m_dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, m_dialog);
}

WinRect QtLayoutHost::WindowRect() {
  const QPoint origin = m_dialog->mapToGlobal(QPoint(0, 0));
  const int c = CaptionHeight();
  return {origin.x() - kLayoutFrame, origin.y() - c - kLayoutFrame,
          origin.x() + m_dialog->width() + kLayoutFrame,
          origin.y() + m_dialog->height() + kLayoutFrame};
}

void QtLayoutHost::MoveWindow(const WinRect& r) {
  const int c = CaptionHeight();
  // With a caption of 30 and a frame of 7, the window (100, 100, 514, 444) gives a client area at
  // (107, 137) of 400 by 300.
  QRect client(r.left + kLayoutFrame, r.top + c + kLayoutFrame, r.Width() - 2 * kLayoutFrame,
               r.Height() - c - 2 * kLayoutFrame);
  // A top-level widget takes its geometry in screen coordinates, an embedded one in those of its
  // parent.
  if (m_dialog->isWindow()) {
    m_dialog->setGeometry(client);
  } else if (QWidget* parent = m_dialog->parentWidget()) {
    m_dialog->setGeometry(QRect(parent->mapFromGlobal(client.topLeft()), client.size()));
  }
}

bool QtLayoutHost::ControlScreenRect(int id, WinRect* out) {
  QWidget* w = Control(id);
  if (!w) return false;
  QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
  // The combo box counts with its list dropped down, so the list keeps its
  // height when the box is placed again.
  QVariant dropped = w->property(kDroppedHeight);
  if (dropped.isValid()) r.setHeight(dropped.toInt());
  *out = FromQRect(r);
  return true;
}

void QtLayoutHost::MoveControl(int id, const WinRect& client) {
  QWidget* w = Control(id);
  if (!w) return;
  QRect r(client.left, client.top, client.Width(), client.Height());
  if (w->property(kDroppedHeight).isValid()) {
    w->setProperty(kDroppedHeight, client.Height());
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      r.setHeight(combo->sizeHint().height());
      // The row of the box itself is taken off: a dropped height of 120 over a box of 24 leaves
      // 120 / 24 - 1 = 4 list rows, and never fewer than one.
      combo->setMaxVisibleItems(std::max(1, client.Height() / std::max(1, r.height()) - 1));
    }
  }
  w->setGeometry(r);
  w->update();
}

}  // namespace trellon
