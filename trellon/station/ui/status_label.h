// The status frame behind a slot box: a double-buffered label with its own
// colours, font, blinking, gradient, rotated and raised text and a link mode.
// Every setting returns the label, so settings can be chained.
#pragma once

#include <QCursor>
#include <QFont>
#include <QLabel>
#include <optional>

#include "platform/ui/window_timers.h"
#include "trellon/station/run/win_rect.h"

class CStatusLabel : public QLabel {
  Q_OBJECT

 public:
  static constexpr unsigned kBlinkTimerId = 1;
  static constexpr int kBlinkTimerMs = 500;
  static constexpr int kLinkNotifyCode = 0x8200;
  enum BlinkMode { kBlinkNone = 0, kBlinkText = 1, kBlinkBack = 2 };

  explicit CStatusLabel(QWidget* parent = nullptr);

  // Takes the widget's current font as the label's font description.
  void PreSubclassWindow();

  virtual CStatusLabel& SetBackColor(trellon::ColorRef color, trellon::ColorRef end = 0,
                                     bool gradient = false);
  virtual CStatusLabel& SetTextColor(trellon::ColorRef color);
  virtual CStatusLabel& SetText(const QString& text);
  virtual CStatusLabel& SetBold(bool bold);
  virtual CStatusLabel& SetFaceName(const QString& name);
  virtual CStatusLabel& SetUnderline(bool flag);
  virtual CStatusLabel& SetItalic(bool flag);
  virtual CStatusLabel& SetPointSize(int points);
  virtual CStatusLabel& SetStaticEdge(bool flag);
  virtual CStatusLabel& SetBorder(bool flag);
  virtual CStatusLabel& SetTransparent(bool flag);
  virtual CStatusLabel& BlinkText(bool flag);
  virtual CStatusLabel& BlinkBack(bool flag);
  virtual CStatusLabel& SetLinkMode(bool flag, bool notifyParent);
  virtual CStatusLabel& SetLabelCursor(const QCursor* cursor);
  virtual CStatusLabel& SetRaisedText(bool flag, int direction);
  virtual CStatusLabel& SetAngle(int degrees, bool rotate);
  virtual CStatusLabel& SetRaisedTextColor(trellon::ColorRef color);

  int BlinkPhase() const { return m_blinkPhase; }
  int BlinkModeValue() const { return m_blinkMode; }
  bool HasCustomBrush() const { return m_customBrush.has_value(); }
  bool BlinkTimerRunning() const { return m_timers.IsActive(kBlinkTimerId); }
  const QFont& LabelFont() const { return m_font; }
  // The control id reported with a link notification.
  void SetControlId(int id) { m_controlId = id; }

 signals:
  // A click in link mode with the notify flag: control id and code 0x8200.
  void linkNotify(int controlId, int code);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void OnBlinkTimer();
  void Refresh();
  void RebuildFont() { setFont(m_font); }

  trellon::ColorRef m_textColor;
  trellon::ColorRef m_raisedColor = trellon::Rgb(255, 255, 255);
  trellon::ColorRef m_defaultBrush;
  std::optional<trellon::ColorRef> m_customBrush;
  QFont m_font;
  int m_blinkPhase = 0;
  plat::ui::WindowTimers m_timers;
  bool m_linkNotifies = false;
  bool m_linkMode = false;
  bool m_transparent = false;
  bool m_raised = false;
  int m_raisedDirection = 0;
  bool m_rotated = false;
  int m_angle = 0;
  int m_blinkMode = kBlinkNone;
  bool m_gradient = false;
  trellon::ColorRef m_backColor = 0;
  trellon::ColorRef m_gradientEnd = 0;
  int m_controlId = 0;
};
