/*
 * Paints a label's background and caption itself instead of leaving them to QLabel. The setters
 * store colours, font and modes, and many then call Refresh, so that paintEvent works out the
 * picture again from the stored state. m_font is the master copy of the font: setters edit it and
 * RebuildFont passes it on to the widget. A timer flips the blink phase, and in link mode a left
 * click either emits a signal or opens the caption as a URL.
 */
#include "trellon/station/ui/status_label.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "trellon/station/ui/qt_colors.h"
#include "trellon/station/ui/slot_text_layout.h"

using trellon::ColorRef;
using trellon::FromQColor;
using trellon::ToQColor;

// The text colour is read from the palette only here, while changeEvent also renews the default
// brush when the palette changes.
CStatusLabel::CStatusLabel(QWidget* parent)
    : QLabel(parent),
      m_textColor(FromQColor(palette().color(QPalette::WindowText))),
      m_defaultBrush(FromQColor(palette().color(QPalette::Button))),
      m_timers(this, [this](unsigned) { OnBlinkTimer(); }) {
  m_font = font();
}

void CStatusLabel::PreSubclassWindow() {
  m_font = font();
  RebuildFont();
}

void CStatusLabel::Refresh() {
  repaint();
  // The parent redraws the area behind the label, which a transparent label leaves unfilled. This
  // update is queued, whereas repaint() paints at once.
  if (QWidget* parent = parentWidget()) {
    parent->update(geometry());
  }
}

CStatusLabel& CStatusLabel::SetBackColor(ColorRef color, ColorRef end, bool gradient) {
  m_backColor = color;
  m_gradientEnd = end;
  m_gradient = gradient;
  // A gradient leaves no custom brush, so the hidden phase of blinking text then falls back to
  // black.
  m_customBrush.reset();
  if (!gradient) m_customBrush = color;
  Refresh();
  return *this;
}

CStatusLabel& CStatusLabel::SetTextColor(ColorRef color) {
  m_textColor = color;
  Refresh();
  return *this;
}

CStatusLabel& CStatusLabel::SetText(const QString& text) {
  setText(text);
  Refresh();
  return *this;
}

CStatusLabel& CStatusLabel::SetBold(bool bold) {
  m_font.setWeight(bold ? QFont::Bold : QFont::Normal);
  RebuildFont();
  Refresh();
  return *this;
}

CStatusLabel& CStatusLabel::SetFaceName(const QString& name) {
  m_font.setFamily(name.left(31));
  RebuildFont();
  Refresh();
  return *this;
}

CStatusLabel& CStatusLabel::SetUnderline(bool flag) {
  m_font.setUnderline(flag);
  RebuildFont();
  Refresh();
  return *this;
}

CStatusLabel& CStatusLabel::SetItalic(bool flag) {
  m_font.setItalic(flag);
  RebuildFont();
  Refresh();
  return *this;
}

CStatusLabel& CStatusLabel::SetPointSize(int points) {
  if (points > 0) m_font.setPointSize(points);
  RebuildFont();
  Refresh();
  return *this;
}

CStatusLabel& CStatusLabel::SetStaticEdge(bool flag) {
  setFrameShadow(flag ? QFrame::Sunken : QFrame::Plain);
  if (flag) setFrameShape(QFrame::Panel);
  return *this;
}

CStatusLabel& CStatusLabel::SetBorder(bool flag) {
  setFrameShape(flag ? QFrame::Box : QFrame::NoFrame);
  return *this;
}

CStatusLabel& CStatusLabel::SetTransparent(bool flag) {
  m_transparent = flag;
  setAttribute(Qt::WA_TranslucentBackground, true);
  Refresh();
  return *this;
}

CStatusLabel& CStatusLabel::BlinkText(bool flag) {
  // Both blink modes share this timer, so starting one replaces the other and begins a new 500 ms
  // period.
  m_timers.KillTimer(kBlinkTimerId);
  if (flag) {
    // Phase 0 is the hidden one, but nothing is repainted here: without another repaint, the tick
    // at 500 ms draws phase 1 and the text first vanishes at 1000 ms.
    m_blinkPhase = 0;
    m_timers.SetTimer(kBlinkTimerId, kBlinkTimerMs);
    m_blinkMode = kBlinkText;
  } else {
    m_blinkMode = kBlinkNone;
  }
  return *this;
}

CStatusLabel& CStatusLabel::BlinkBack(bool flag) {
  m_timers.KillTimer(kBlinkTimerId);
  if (flag) {
    m_blinkPhase = 0;
    m_timers.SetTimer(kBlinkTimerId, kBlinkTimerMs);
    m_blinkMode = kBlinkBack;
  }
  return *this;
}

CStatusLabel& CStatusLabel::SetLinkMode(bool flag, bool notifyParent) {
  m_linkNotifies = notifyParent;
  m_linkMode = flag;
  return *this;
}

CStatusLabel& CStatusLabel::SetLabelCursor(const QCursor* cursor) {
  if (cursor) {
    setCursor(*cursor);
  } else {
    unsetCursor();
  }
  return *this;
}

CStatusLabel& CStatusLabel::SetRaisedText(bool flag, int direction) {
  m_raised = flag;
  m_raisedDirection = direction;
  Refresh();
  return *this;
}

CStatusLabel& CStatusLabel::SetAngle(int degrees, bool rotate) {
  m_angle = degrees;
  m_rotated = rotate;
  RebuildFont();
  Refresh();
  return *this;
}

CStatusLabel& CStatusLabel::SetRaisedTextColor(ColorRef color) {
  m_raisedColor = color;
  Refresh();
  return *this;
}

void CStatusLabel::OnBlinkTimer() {
  m_blinkPhase = m_blinkPhase ? 0 : 1;
  Refresh();
}

void CStatusLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    m_defaultBrush = FromQColor(palette().color(QPalette::Button));
    Refresh();
  }
}

void CStatusLabel::mousePressEvent(QMouseEvent* event) {
  if (m_linkMode && event->button() == Qt::LeftButton) {
    if (m_linkNotifies) {
      emit linkNotify(m_controlId, kLinkNotifyCode);
    } else {
      QDesktopServices::openUrl(QUrl::fromUserInput(text()));
    }
  }
  QLabel::mousePressEvent(event);
}

void CStatusLabel::paintEvent(QPaintEvent*) {
  // Qt widgets are double-buffered already; a transparent label leaves the
  // parent's pixels under its text.
  QPainter p(this);
  const QRect client = rect();
  const QString caption = text();
  p.setFont(m_font);
  if (!m_transparent) {
    if (m_gradient) {
      // QRect::right() is the last pixel, 99 for a width of 100 from 0, so the exclusive edges are
      // built from left plus width.
      const trellon::WinRect r{client.left(), client.top(), client.left() + client.width(),
                               client.top() + client.height()};
      p.setPen(Qt::NoPen);
      for (const trellon::GradientBand& band :
           trellon::GradientBands(r, m_backColor, m_gradientEnd)) {
        p.fillRect(QRect(band.rect.left, band.rect.top, band.rect.Width(), band.rect.Height()),
                   ToQColor(band.color));
      }
    } else {
      p.fillRect(client, ToQColor(m_customBrush.value_or(m_defaultBrush)));
    }
  }
  ColorRef textColor = m_textColor;
  if (m_blinkMode == kBlinkText && m_blinkPhase == 0) {
    // Text in the fill's own colour vanishes on a plain custom background.
    textColor = m_customBrush.value_or(trellon::Rgb(0, 0, 0));
  }
  int flags = 0;
  const Qt::Alignment align = alignment();
  if (align & Qt::AlignHCenter) {
    flags = Qt::AlignHCenter | Qt::TextWordWrap;
  } else if (align & Qt::AlignRight) {
    flags = Qt::AlignRight | Qt::TextWordWrap;
  } else if (!wordWrap()) {
    flags = Qt::AlignLeft;
  } else {
    flags = Qt::AlignLeft | Qt::TextWordWrap;
  }
  // Vertical centring overrides the horizontal choice above. QLabel's default, left and vertically
  // centred, becomes AlignCenter without wrapping; a caption with a "\r\n" is wrapped, centred
  // across and starts at the top.
  if (align & Qt::AlignVCenter) {
    flags = Qt::AlignHCenter | Qt::TextWordWrap;
    if (!caption.contains(QStringLiteral("\r\n"))) flags = Qt::AlignCenter;
  }
  if (m_rotated) {
    p.save();
    p.translate(client.width() / 2, client.height() / 2);
    // QPainter turns clockwise for positive angles, so the minus makes m_angle counter-clockwise:
    // 90 reads upwards. The baseline starts at the label's centre.
    p.rotate(-m_angle);
    p.setPen(ToQColor(textColor));
    p.drawText(0, 0, caption);
    p.restore();
    // Rotated text uses neither the alignment flags nor the raised copy.
    return;
  }
  p.setPen(ToQColor(textColor));
  p.drawText(client, flags, caption);
  if (m_raised) {
    // The raised copy goes over the first text, one pixel down and right for a non-zero direction,
    // up and left for zero.
    const int d = m_raisedDirection ? 1 : -1;
    p.setPen(ToQColor(m_raisedColor));
    p.drawText(client.translated(d, d), flags, caption);
  }
}
