// The station's owner-drawn push button: flat, an icon above its caption, a
// raised edge while the mouse is over it and a sunken one while pressed.
// Every click still reaches the dialog as the button's ordinary clicked()
// signal. It also carries bitmaps with a transparent colour, grey or darker
// idle copies of the image, six state colours, a check-box mode, a drop-down
// menu, a link target, a cursor, tooltips and a see-through background.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>

#include "trellon/station/ui/image_button_geometry.h"

class QMenu;
class QAction;

class CImageButton : public QPushButton {
  Q_OBJECT

 public:
  // Idle image requests: a grey or a darker copy of the in image.
  static constexpr int kIdleGrey = -2;
  static constexpr int kIdleDarker = -3;
  enum ColorIndex { kBackIn = 0, kForeIn, kBackOut, kForeOut, kBackFocus, kForeFocus, kMaxColors };
  // Runs the drop menu at a screen position and returns the chosen action
  // (null when cancelled); tests replace the modal menu loop with their own.
  using MenuRunner = std::function<QAction*(QMenu*, const QPoint&)>;

  explicit CImageButton(QWidget* parent = nullptr);
  ~CImageButton() override;

  // Takes the button's type from its current properties: a checkable button
  // is a check box, a default button is remembered as the default.
  void PreSubclassWindow();

  int SetIcons(int inId, int idleId);
  int SetIcons(int inId, int inWidth, int inHeight, int idleId, int idleWidth, int idleHeight);
  // `idleCopy` kIdleGrey or kIdleDarker makes the idle image from the in one;
  // otherwise `idle` is used (a null pixmap: no idle image).
  int SetIconImages(const QPixmap& in, const QPixmap& idle, int idleCopy = 0);
  int SetBitmapImages(const QImage& in, trellon::ColorRef inTransparent, const QImage& idle,
                      trellon::ColorRef idleTransparent, int idleCopy = 0);
  int SetFlatLook(bool flat, bool repaint = true);
  int SetImageAlign(int align, bool repaint = true);
  int SetPressShift(int style, bool repaint = true);
  int SetCheckState(int state, bool repaint = true);
  int GetCheckState() const { return m_checkState; }
  int ResetColors(bool repaint = true);
  int SetStateColor(int index, trellon::ColorRef color, bool repaint = true);
  int GetStateColor(int index, trellon::ColorRef* color) const;
  int ShadeColor(int index, int shade, bool repaint = true);
  int SetHoverWhenInactive(bool flag);
  int SetButtonCursor(const QCursor* cursor, bool repaint = false);
  int SetDrawBorder(bool flag, bool repaint = true);
  int SetFlatFocus(bool flag, bool repaint = true);
  int SetTipText(const QString& text, bool activate = true);
  int ActivateTip(bool flag);
  int UseBalloonTip();
  bool IsDefault() const { return m_default; }
  int UseParentBackground(bool repaint = true);
  int CaptureBackground(const QImage* parentPixels);
  int SetLinkTarget(const char* target);
  // The button owns `menu`; its first submenu (or the menu itself when it
  // has none) drops down on a click and the chosen action's command id
  // (QAction data) goes to `owner` through commandPosted.
  int SetDropMenu(QMenu* menu, QObject* owner, bool repaint = true);
  int SetMenuNotify(std::function<void(QMenu*, int)> notify, int parameter);
  int FitToImage();
  void SetMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }

  // The set-check and get-check messages.
  int SetCheck(int state);
  int GetCheck() const { return m_checkState; }

  // The drawing state the last paint used.
  bool IsHovered() const { return m_hover; }
  bool IsMenuOpen() const { return m_menuOpen; }
  int ImageAlign() const { return m_align; }
  QString LinkTarget() const { return m_linkTarget; }
  bool HasInImage() const { return !m_icons[0].isNull() || !m_bitmaps[0].isNull(); }
  bool HasIdleImage() const { return !m_icons[1].isNull() || !m_bitmaps[1].isNull(); }
  QImage IdleImage() const;

 signals:
  // A command chosen from the drop menu, posted to the menu owner.
  void commandPosted(QObject* owner, int commandId);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

  virtual void PaintBackground(QPainter& p, QRect& rect);
  virtual void PaintBorder(QPainter& p, const QRect& rect);
  virtual void PaintIcon(QPainter& p, bool hasCaption, const QRect& item, QRect& caption,
                         bool pressed, bool disabled);
  virtual void PaintBitmap(QPainter& p, bool hasCaption, const QRect& item, QRect& caption,
                           bool pressed, bool disabled);
  virtual void PaintCaption(QPainter& p, const QString& text, const QRect& item, QRect& caption,
                            bool pressed, bool disabled);

 private slots:
  void OnClicked();

 private:
  void Refresh(bool repaint);
  void FreeImages();
  void EndHover();
  void DropMenu();
  QRect PlaceImageRect(bool hasCaption, const QRect& item, QRect& caption, bool pressed,
                       QSize size) const;
  bool UseInImage() const;

  bool m_showDisabledBitmap = true;
  int m_marginX = 3, m_marginY = 3;
  int m_pressOffsetX = 1, m_pressOffsetY = 1;
  bool m_flat = true;
  bool m_hover = false;
  bool m_seeThrough = false;
  bool m_pressed = false, m_focused = false, m_disabled = false;
  bool m_default = false;
  bool m_checkBoxMode = false;
  int m_align = trellon::kAlignLeftOfCaption;
  bool m_drawBorder = true;
  bool m_flatFocus = false;
  trellon::ColorRef m_colors[kMaxColors] = {};
  QPointer<QObject> m_menuOwner;
  bool m_menuOpen = false;
  std::unique_ptr<QMenu> m_menu;
  bool m_hasCursor = false;
  bool m_tipActive = false;
  QString m_tipText;
  int m_tipStyle = 0;
  QImage m_background;
  bool m_alwaysTrack = true;
  int m_checkState = 0;
  QString m_linkTarget;
  QPixmap m_icons[2];
  QImage m_bitmaps[2];
  std::function<void(QMenu*, int)> m_menuNotify;
  int m_menuNotifyParameter = 0;
  MenuRunner m_menuRunner;
};
