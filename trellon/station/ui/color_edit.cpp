#include "trellon/station/ui/color_edit.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include "trellon/station/ui/qt_colors.h"
#include "trellon/station/ui/slot_text_layout.h"

using trellon::ToQColor;

CColorEdit::CColorEdit(QWidget* parent)
    : QPlainTextEdit(parent), m_timers(this, [this](unsigned) { OnTimer(); }) {
  setReadOnly(true);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFrameShape(QFrame::NoFrame);
}

void CColorEdit::SetWindowText(const QString& text) {
  // From a worker the call is queued and returns at once: the UI thread may
  // itself be waiting for that worker (a pool that ends without dispatching
  // messages), and a call that waited for it would never return.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, text] { SetWindowText(text); }, Qt::QueuedConnection);
    return;
  }
  m_text = text;
  QString plain = text;
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  setPlainText(plain);
  viewport()->update();
  update();
}

void CColorEdit::ShowWindow(bool show) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, show] { ShowWindow(show); }, Qt::QueuedConnection);
    return;
  }
  setVisible(show);
}

trellon::ColorRef CColorEdit::ReportedText() const {
  return m_hoverFlag ? HoverText() : NormalText();
}
trellon::ColorRef CColorEdit::ReportedBack() const {
  return m_hoverFlag ? HoverBrush() : NormalBrush();
}

void CColorEdit::ApplyColors() {
  QPalette pal = palette();
  pal.setColor(QPalette::Text, ToQColor(ReportedText()));
  pal.setColor(QPalette::Base, ToQColor(ReportedBack()));
  setPalette(pal);
}

void CColorEdit::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) viewport()->update();
}

void CColorEdit::paintEvent(QPaintEvent* event) {
  if (isEnabled()) {
    ApplyColors();
    QPlainTextEdit::paintEvent(event);
    return;
  }
  // The normal brush becomes one of the disabled back colour.
  SetNormalBrush(DisabledBack());
  QPainter p(viewport());
  const QRect client = viewport()->rect();
  p.setBackgroundMode(Qt::OpaqueMode);
  p.setBackground(ToQColor(DisabledBack()));
  p.setFont(font());
  p.setPen(Qt::black);
  p.setBrush(ToQColor(DisabledBack()));
  p.drawRect(client.adjusted(0, 0, -1, -1));
  p.setPen(ToQColor(DisabledText()));
  p.setBackgroundMode(Qt::TransparentMode);
  // Lines are placed by their top, as a dialog's text-out places them.
  const int ascent = p.fontMetrics().ascent();
  for (const trellon::SlotTextLine& line : trellon::LayOutSlotText(m_text.toStdString())) {
    p.drawText(line.x, line.y + ascent, QString::fromStdString(line.text));
  }
}

void CColorEdit::mouseMoveEvent(QMouseEvent* event) {
  if (!m_hoverFlag) {
    m_hoverFlag = true;
    ApplyColors();
    viewport()->update();
    m_timers.SetTimer(kHoverTimerId, kHoverTimerMs);
  }
  QPlainTextEdit::mouseMoveEvent(event);
}

QPoint CColorEdit::CursorPos() const {
  return QCursor::pos();
}

void CColorEdit::OnTimer() {
  const QPoint local = mapFromGlobal(CursorPos());
  if (!rect().contains(local)) {
    m_hoverFlag = false;
    m_timers.KillTimer(kHoverTimerId);
    ApplyColors();
    viewport()->update();
  }
}
