// A slot box: a multi-line edit that, while disabled (as the station's slot
// boxes always are), paints its own text in the disabled colours of its
// colour pair inside a one-pixel black frame. Enabled, it paints as a plain
// edit in its normal colours, or its hover colours while the mouse is over it.
#pragma once

#include <QPlainTextEdit>

#include "platform/ui/window_timers.h"
#include "trellon/station/run/ctl_color_pair.h"

class CColorEdit : public QPlainTextEdit, public trellon::CtlColorPair {
  Q_OBJECT

 public:
  explicit CColorEdit(QWidget* parent = nullptr);

  // The window text; lines are separated by "\r\n". Callable from any
  // thread: from another thread the call is queued to the UI thread and
  // returns at once; the UI thread sets the text in call order, which
  // repaints the box with the colours stored by then.
  void SetWindowText(const QString& text);
  QString WindowText() const { return m_text; }
  // Shows or hides the box; callable from any thread in the same way
  // (queued from another thread).
  void ShowWindow(bool show);

  // The text and back colour the box reports for its state now.
  trellon::ColorRef ReportedText() const;
  trellon::ColorRef ReportedBack() const;
  bool IsHovered() const { return m_hoverFlag; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Where the cursor is, in global coordinates; tests put it where they like.
  virtual QPoint CursorPos() const;

 private:
  void OnTimer();
  void ApplyColors();

  QString m_text;
  plat::ui::WindowTimers m_timers;
};
