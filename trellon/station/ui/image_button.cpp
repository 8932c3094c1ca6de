/*
 * Paints and drives a push button with an image for the active state, an optional one for idle,
 * and its own colours, check state, menu and link. Setters store state and may request a repaint;
 * paintEvent() then derives the pressed, focused and disabled flags and paints background, border,
 * image, caption and focus frame in that order. Mouse, focus and change events keep the hover
 * flag, which picks image and colours. A click does one thing: toggle the check, drop the menu or
 * open the link.
 */
#include "trellon/station/ui/image_button.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "trellon/station/ui/qt_colors.h"
#include "trellon/station/ui/station_icons.h"

using trellon::ColorRef;
using trellon::FromQColor;
using trellon::ToQColor;

namespace {

// Counted in bytes of the local 8-bit encoding, before decoding.
constexpr int kLinkTargetMax = 259;

// Recolours the visible pixels to make an idle image from the active one. With keep set, pixels of
// that colour stay exact so that Masked() can still find them; without it, black stays. The alpha
// of each pixel is carried over.
QImage CopyImage(const QImage& source, int kind, const QColor* keep) {
  QImage copy = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < copy.height(); ++y) {
    for (int x = 0; x < copy.width(); ++x) {
      QRgb px = copy.pixel(x, y);
      if (qAlpha(px) == 0) continue;
      QColor c = QColor::fromRgb(px);
      if (keep && c.rgb() == keep->rgb()) continue;
      if (!keep && (px & 0xFFFFFF) == 0) continue;  // black stays in icon copies
      ColorRef ref = FromQColor(c);
      ref = kind == CImageButton::kIdleGrey ? trellon::GreyOf(ref) : trellon::DarkerOf(ref);
      QColor out = ToQColor(ref);
      copy.setPixel(x, y, qRgba(out.red(), out.green(), out.blue(), qAlpha(px)));
    }
  }
  return copy;
}

// Pixels of the transparent colour become see-through, so drawing the image
// shows the background there.
QImage Masked(const QImage& source, ColorRef transparent) {
  QImage out = source.convertToFormat(QImage::Format_ARGB32);
  // The key and the pixels are compared without alpha; a match is written as 0, fully transparent.
  const QRgb key = ToQColor(transparent).rgb() & 0xFFFFFF;
  for (int y = 0; y < out.height(); ++y) {
    for (int x = 0; x < out.width(); ++x) {
      if ((out.pixel(x, y) & 0xFFFFFF) == key) out.setPixel(x, y, 0);
    }
  }
  return out;
}

// The top and left edges stop one pixel short, so the top-right and bottom-left corners take the
// bottomRight colour.
void Draw3dRect(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  p.fillRect(r.left(), r.top(), r.width() - 1, 1, topLeft);
  p.fillRect(r.left(), r.top(), 1, r.height() - 1, topLeft);
  p.fillRect(r.right(), r.top(), 1, r.height(), bottomRight);
  p.fillRect(r.left(), r.bottom(), r.width(), 1, bottomRight);
}

QRect ToQRect(const trellon::WinRect& r) {
  return QRect(r.left, r.top, r.Width(), r.Height());
}
trellon::WinRect ToWinRect(const QRect& r) {
  // WinRect edges lie one past the last pixel while QRect::right() is the last pixel itself, so a
  // 10-wide rectangle at 0 needs right = 0 + 10, not right() = 9.
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

}  // namespace

CImageButton::CImageButton(QWidget* parent) : QPushButton(parent) {
  // Without tracking, moves arrive only while a button is held and the hover state would not
  // start.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover, true);
  SetPressShift(0, false);
  ResetColors(false);
  SetLinkTarget(nullptr);
  connect(this, &QAbstractButton::clicked, this, &CImageButton::OnClicked);
}

CImageButton::~CImageButton() = default;

// Takes over the check box and default settings made on the Qt button, so those must be set before
// this runs. Call it once: a second call would find the button no longer checkable and clear
// m_checkBoxMode.
void CImageButton::PreSubclassWindow() {
  m_checkBoxMode = isCheckable();
  if (isDefault()) {
    m_default = true;
    setDefault(false);
  }
  // The button toggles its own check state; Qt's own toggling stays off.
  setCheckable(false);
}

void CImageButton::Refresh(bool repaint) {
  if (repaint) update();
}

// Clears both kinds of image, so an icon pair and a bitmap pair are never held together.
void CImageButton::FreeImages() {
  m_icons[0] = m_icons[1] = QPixmap();
  m_bitmaps[0] = m_bitmaps[1] = QImage();
}

int CImageButton::SetIcons(int inId, int idleId) {
  QPixmap in = trellon::StationIcon(inId);
  QPixmap idle = idleId > 0 ? trellon::StationIcon(idleId) : QPixmap();
  // A positive idleId names an icon, 0 means no idle image, and a negative one is passed on as the
  // kind of copy to derive from the active icon.
  return SetIconImages(in, idle, idleId < 0 ? idleId : 0);
}

int CImageButton::SetIcons(int inId, int inWidth, int inHeight, int idleId, int idleWidth,
                           int idleHeight) {
  QPixmap in = trellon::StationIcon(inId, inWidth, inHeight);
  QPixmap idle = idleId > 0 ? trellon::StationIcon(idleId, idleWidth, idleHeight) : QPixmap();
  return SetIconImages(in, idle, idleId < 0 ? idleId : 0);
}

int CImageButton::SetIconImages(const QPixmap& in, const QPixmap& idle, int idleCopy) {
  // The old images go before the check, so a null image returns 1 and leaves the button with none.
  FreeImages();
  if (in.isNull()) {
    update();
    return 1;
  }
  m_icons[0] = in;
  if (idleCopy == kIdleGrey || idleCopy == kIdleDarker) {
    m_icons[1] = QPixmap::fromImage(CopyImage(in.toImage(), idleCopy, nullptr));
  } else if (!idle.isNull()) {
    m_icons[1] = idle;
  }
  update();
  return 0;
}

int CImageButton::SetBitmapImages(const QImage& in, ColorRef inTransparent, const QImage& idle,
                                  ColorRef idleTransparent, int idleCopy) {
  FreeImages();
  if (in.isNull()) {
    update();
    return 1;
  }
  m_bitmaps[0] = Masked(in, inTransparent);
  if (idleCopy == kIdleGrey || idleCopy == kIdleDarker) {
    QColor keep = ToQColor(inTransparent);
    // Made from the unmasked source: the copy leaves the transparent colour alone, and only then
    // is that colour masked out.
    m_bitmaps[1] = Masked(CopyImage(in, idleCopy, &keep), inTransparent);
  } else if (!idle.isNull()) {
    m_bitmaps[1] = Masked(idle, idleTransparent);
  }
  update();
  return 0;
}

QImage CImageButton::IdleImage() const {
  if (!m_icons[1].isNull()) return m_icons[1].toImage();
  return m_bitmaps[1];
}

int CImageButton::SetFlatLook(bool flat, bool repaint) {
  m_flat = flat;
  Refresh(repaint);
  return 0;
}

int CImageButton::SetImageAlign(int align, bool repaint) {
  // Setters return 0 on success and a code for a rejected argument, 4 here, 3 for a colour index,
  // 5 for a shade and 6 for a press style; the stored state then stays as it was.
  if (align < 0 || align > trellon::kAlignTopLeft) return 4;
  m_align = align;
  Refresh(repaint);
  return 0;
}

int CImageButton::SetPressShift(int style, bool repaint) {
  // Style 0 shifts the pressed content one pixel right and down, style 1 two pixels straight down.
  if (style == 0) {
    m_pressOffsetX = 1;
    m_pressOffsetY = 1;
  } else if (style == 1) {
    m_pressOffsetX = 0;
    m_pressOffsetY = 2;
  } else {
    return 6;
  }
  Refresh(repaint);
  return 0;
}

int CImageButton::SetCheckState(int state, bool repaint) {
  if (m_checkBoxMode) {
    // Any non-zero state checks the button here, while SetCheck() accepts only 1 and 2: a 3 checks
    // through this method and unchecks through the other. Outside check box mode both do nothing
    // and still return 0.
    m_checkState = state != 0;
    Refresh(repaint);
  }
  return 0;
}

int CImageButton::SetCheck(int state) {
  if (m_checkBoxMode) {
    m_checkState = (state == 1 || state == 2);
    update();
  }
  return 0;
}

// Overwrites all six state colours. A palette change also comes through here, so colours set with
// SetStateColor() or ShadeColor() must be set again afterwards.
int CImageButton::ResetColors(bool repaint) {
  const ColorRef face = FromQColor(palette().color(QPalette::Button));
  const ColorRef text = FromQColor(palette().color(QPalette::ButtonText));
  m_colors[kBackIn] = m_colors[kBackOut] = m_colors[kBackFocus] = face;
  m_colors[kForeIn] = m_colors[kForeOut] = m_colors[kForeFocus] = text;
  Refresh(repaint);
  return 0;
}

int CImageButton::SetStateColor(int index, ColorRef color, bool repaint) {
  if (index < 0 || index >= kMaxColors) return 3;
  m_colors[index] = color;
  Refresh(repaint);
  return 0;
}

int CImageButton::GetStateColor(int index, ColorRef* color) const {
  if (index < 0 || index >= kMaxColors) return 3;
  if (color) *color = m_colors[index];
  return 0;
}

int CImageButton::ShadeColor(int index, int shade, bool repaint) {
  if (index < 0 || index >= kMaxColors) return 3;
  if (shade < -255 || shade > 255) return 5;
  // Starts from the stored colour, so repeated calls build on each other.
  m_colors[index] = trellon::ShadeColorRef(m_colors[index], shade);
  Refresh(repaint);
  return 0;
}

int CImageButton::SetHoverWhenInactive(bool flag) {
  m_alwaysTrack = flag;
  return 0;
}

int CImageButton::SetButtonCursor(const QCursor* cursor, bool repaint) {
  if (cursor) {
    setCursor(*cursor);
  } else {
    unsetCursor();
  }
  m_hasCursor = cursor != nullptr;
  Refresh(repaint);
  return 0;
}

int CImageButton::SetDrawBorder(bool flag, bool repaint) {
  m_drawBorder = flag;
  Refresh(repaint);
  return 0;
}

int CImageButton::SetFlatFocus(bool flag, bool repaint) {
  m_flatFocus = flag;
  Refresh(repaint);
  return 0;
}

int CImageButton::SetTipText(const QString& text, bool activate) {
  // A null string keeps the old tip; an empty but non-null one replaces it.
  if (text.isNull()) return 0;
  m_tipText = text;
  return ActivateTip(activate);
}

int CImageButton::ActivateTip(bool flag) {
  if (m_tipText.isNull()) return 0;
  m_tipActive = flag;
  // Only Qt's copy is cleared, so the tip can be switched on again without setting the text anew.
  setToolTip(flag ? m_tipText : QString());
  return 0;
}

int CImageButton::UseBalloonTip() {
  m_tipStyle |= 0x40;
  return 0;
}

int CImageButton::UseParentBackground(bool repaint) {
  m_seeThrough = true;
  // Drops the earlier capture; until CaptureBackground() supplies a new one, paintEvent() draws no
  // background.
  m_background = QImage();
  Refresh(repaint);
  return 0;
}

int CImageButton::CaptureBackground(const QImage* parentPixels) {
  if (!m_seeThrough || !parentPixels) return 5;
  // geometry() is in the parent's coordinates, so the image must start at the parent's top-left
  // corner.
  m_background = parentPixels->copy(geometry());
  return 0;
}

int CImageButton::SetLinkTarget(const char* target) {
  QByteArray bytes = target ? QByteArray(target) : QByteArray();
  if (bytes.size() > kLinkTargetMax) bytes.truncate(kLinkTargetMax);
  m_linkTarget = QString::fromLocal8Bit(bytes);
  return 0;
}

int CImageButton::SetDropMenu(QMenu* menu, QObject* owner, bool repaint) {
  // Takes ownership of the menu; the one held before is deleted. A null menu clears the owner as
  // well.
  m_menu.reset(menu);
  m_menuOwner = menu ? owner : nullptr;
  Refresh(repaint);
  return 0;
}

int CImageButton::SetMenuNotify(std::function<void(QMenu*, int)> notify, int parameter) {
  m_menuNotify = std::move(notify);
  m_menuNotifyParameter = parameter;
  return 0;
}

int CImageButton::FitToImage() {
  // Icons come before bitmaps, as in painting. With neither set the size is 0 x 0, so the images
  // have to be set first.
  QSize size = !m_icons[0].isNull() ? m_icons[0].size() : m_bitmaps[0].size();
  resize(size);
  m_marginX = m_marginY = 0;
  update();
  return 0;
}

void CImageButton::OnClicked() {
  setFocus(Qt::MouseFocusReason);
  if (m_checkBoxMode) {
    m_checkState = !m_checkState;
    update();
  } else if (m_menu) {
    DropMenu();
  } else if (!m_linkTarget.isEmpty()) {
    QDesktopServices::openUrl(QUrl::fromUserInput(m_linkTarget));
  }
}

// Shows the menu below the button and posts the chosen command. While m_menuOpen is set,
// paintEvent() draws the button pressed; repaint() paints at once, before the menu's own event
// loop takes over.
void CImageButton::DropMenu() {
  const QPoint at = mapToGlobal(QPoint(0, height()));
  m_menuOpen = true;
  repaint();
  QMenu* drop = m_menu.get();
  // The first entry with a submenu supplies the menu shown; if there is none, the whole menu is
  // shown.
  for (QAction* a : m_menu->actions()) {
    if (a->menu()) {
      drop = a->menu();
      break;
    }
  }
  // Runs before the menu appears, so the callback can still change its entries.
  if (m_menuNotify) m_menuNotify(drop, m_menuNotifyParameter);
  QAction* chosen = m_menuRunner ? m_menuRunner(drop, at) : drop->exec(at);
  m_menuOpen = false;
  repaint();
  if (chosen && m_menuOwner) {
    const int id = chosen->data().toInt();
    QPointer<QObject> owner = m_menuOwner;
    // Queued, so the signal goes out after the click handling has returned and is dropped if the
    // button is destroyed first. The QPointer reads null if the owner is gone by then.
    QMetaObject::invokeMethod(
        this, [this, owner, id] { emit commandPosted(owner, id); }, Qt::QueuedConnection);
  }
}

void CImageButton::mouseMoveEvent(QMouseEvent* event) {
  QPushButton::mouseMoveEvent(event);
  // A drag that began elsewhere does not light up the button when it passes over.
  if ((event->buttons() & Qt::LeftButton) && !m_hover) return;
  if (!m_flat) return;
  const bool over = rect().contains(event->position().toPoint());
  // Any active window of this application is enough, not just the button's own.
  const bool activeOk = m_alwaysTrack || QApplication::activeWindow() != nullptr;
  if (over && activeOk) {
    if (!m_hover) {
      m_hover = true;
      update();
    }
  } else {
    EndHover();
  }
}

void CImageButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double-click is a second press, so it makes a second click.
  QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(),
                    event->globalPosition(), event->button(), event->buttons(), event->modifiers());
  mousePressEvent(&press);
}

void CImageButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  EndHover();
}

void CImageButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  EndHover();
}

void CImageButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange && !isEnabled()) {
    // The focus goes on to the parent's next tab stop, or the parent.
    QWidget* parent = parentWidget();
    QWidget* next = nullptr;
    // The focus chain is a ring, so the search ends when it comes back to this button.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
      if (parent && parent->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(parent) &&
          (w->focusPolicy() & Qt::TabFocus)) {
        next = w;
        break;
      }
    }
    if (next) {
      next->setFocus(Qt::TabFocusReason);
    } else if (parent) {
      parent->setFocus(Qt::OtherFocusReason);
    }
    EndHover();
  } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
    EndHover();
  } else if (event->type() == QEvent::PaletteChange) {
    // The captured pixels show the old palette, so they are discarded and must be captured again.
    m_background = QImage();
    ResetColors(true);
  }
}

void CImageButton::EndHover() {
  if (m_flat && m_hover) {
    m_hover = false;
    update();
  }
}

bool CImageButton::UseInImage() const {
  // A check box shows the active image only while pressed or checked; hovering does not change it.
  return (m_checkBoxMode && m_pressed) || (!m_checkBoxMode && (m_pressed || m_hover));
}

QRect CImageButton::PlaceImageRect(bool hasCaption, const QRect& item, QRect& caption, bool pressed,
                                   QSize size) const {
  trellon::ImagePlacementInput in;
  in.align = m_align;
  in.hasCaption = hasCaption;
  in.item = ToWinRect(item);
  in.imageWidth = size.width();
  in.imageHeight = size.height();
  in.marginX = m_marginX;
  in.marginY = m_marginY;
  in.pressed = pressed;
  in.checkBoxMode = m_checkBoxMode;
  in.pressOffsetX = m_pressOffsetX;
  in.pressOffsetY = m_pressOffsetY;
  trellon::ImagePlacement out = trellon::PlaceImage(in);
  // The caption rectangle starts as the item rectangle; only the edges the
  // placement moved change.
  trellon::WinRect c = ToWinRect(caption);
  trellon::WinRect itemW = ToWinRect(item);
  if (out.caption.left != itemW.left) c.left = out.caption.left;
  if (out.caption.top != itemW.top) c.top = out.caption.top;
  // The bottom edge is not taken over; PaintCaption() centres the text vertically in what remains.
  if (out.caption.right != itemW.right) c.right = out.caption.right;
  caption = ToQRect(c);
  return ToQRect(out.image);
}

void CImageButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // These flags are set before any painting because the helpers below read them. A checked box and
  // a button with its menu open both count as pressed.
  m_pressed = m_checkBoxMode ? (isDown() || m_checkState) : (isDown() || (m_menu && m_menuOpen));
  m_focused = hasFocus();
  m_disabled = !isEnabled();
  QRect item = rect();
  if (m_seeThrough) {
    if (!m_background.isNull()) p.drawImage(0, 0, m_background);
  } else {
    // May shrink item by one pixel on each side for the black frame, so border, image and caption
    // all follow the smaller rectangle.
    PaintBackground(p, item);
  }
  PaintBorder(p, item);
  const QString caption = text();
  QRect captionRect = item;
  if (!m_icons[0].isNull()) {
    PaintIcon(p, !caption.isEmpty(), item, captionRect, m_pressed, m_disabled);
  } else if (!m_bitmaps[0].isNull()) {
    PaintBitmap(p, !caption.isEmpty(), item, captionRect, m_pressed, m_disabled);
  }
  // Comes after the image, whose placement has moved the edges of captionRect.
  if (!caption.isEmpty()) PaintCaption(p, caption, item, captionRect, m_pressed, m_disabled);
  if (m_focused && (!m_flat || m_flatFocus)) {
    p.setPen(QPen(palette().color(QPalette::ButtonText), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // drawRect() covers one pixel more than the width: 100 wide gives 93, drawn from 3 to 96,
    // which leaves three pixels on each side.
    p.drawRect(item.adjusted(3, 3, -4, -4));
  }
}

void CImageButton::PaintBackground(QPainter& p, QRect& rect) {
  if (!m_flat && (m_focused || m_default)) {
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect.adjusted(0, 0, -1, -1));
    rect.adjust(1, 1, -1, -1);
  }
  // Hover or press wins over focus, and focus over idle; PaintCaption() uses the same order for
  // the text.
  ColorRef back = (m_hover || m_pressed) ? m_colors[kBackIn]
                  : m_focused            ? m_colors[kBackFocus]
                                         : m_colors[kBackOut];
  p.fillRect(rect, ToQColor(back));
}

void CImageButton::PaintBorder(QPainter& p, const QRect& r) {
  const QPalette& pal = palette();
  if (m_pressed) {
    if (m_flat) {
      if (m_drawBorder) Draw3dRect(p, r, pal.color(QPalette::Dark), pal.color(QPalette::Light));
    } else {
      p.setPen(pal.color(QPalette::Dark));
      p.setBrush(Qt::NoBrush);
      p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    return;
  }
  if (!m_flat) {
    // rr and b lie one past the last pixel. The two light edges are drawn first and the shadow
    // edges after them, so the shared corner pixels end up in the darker colours.
    const int l = r.left(), t = r.top(), rr = r.left() + r.width(), b = r.top() + r.height();
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(l, b - 1, l, t);
    p.drawLine(l, t, rr - 1, t);
    p.setPen(pal.color(QPalette::Midlight));
    p.drawLine(l + 1, b - 1, l + 1, t + 1);
    p.drawLine(l + 1, t + 1, rr - 1, t + 1);
    p.setPen(pal.color(QPalette::Shadow));
    p.drawLine(l, b - 1, rr - 1, b - 1);
    p.drawLine(rr - 1, b - 1, rr - 1, t);
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(l + 1, b - 2, rr - 2, b - 2);
    p.drawLine(rr - 2, b - 2, rr - 2, t + 1);
    return;
  }
  if (m_hover && m_drawBorder)
    Draw3dRect(p, r, pal.color(QPalette::Light), pal.color(QPalette::Dark));
}

void CImageButton::PaintIcon(QPainter& p, bool hasCaption, const QRect& item, QRect& caption,
                             bool pressed, bool disabled) {
  // Without an idle image the active one serves for both states.
  const QPixmap& icon = (UseInImage() || m_icons[1].isNull()) ? m_icons[0] : m_icons[1];
  QRect at = PlaceImageRect(hasCaption, item, caption, pressed, icon.size());
  if (disabled) {
    QIcon qicon(icon);
    p.drawPixmap(at.topLeft(), qicon.pixmap(icon.size(), QIcon::Disabled));
  } else {
    p.drawPixmap(at.topLeft(), icon);
  }
}

void CImageButton::PaintBitmap(QPainter& p, bool hasCaption, const QRect& item, QRect& caption,
                               bool pressed, bool disabled) {
  const QImage& image = (UseInImage() || m_bitmaps[1].isNull()) ? m_bitmaps[0] : m_bitmaps[1];
  QRect at = PlaceImageRect(hasCaption, item, caption, pressed, image.size());
  if (disabled && m_showDisabledBitmap) {
    QImage composed(image.size(), QImage::Format_ARGB32);
    // Transparent pixels become solid white before the disabled look is made from the image.
    composed.fill(Qt::white);
    QPainter c(&composed);
    c.drawImage(0, 0, image);
    c.end();
    QIcon qicon(QPixmap::fromImage(composed));
    p.drawPixmap(at.topLeft(), qicon.pixmap(image.size(), QIcon::Disabled));
  } else {
    p.drawImage(at.topLeft(), image);
  }
}

void CImageButton::PaintCaption(QPainter& p, const QString& text, const QRect& item, QRect& caption,
                                bool pressed, bool disabled) {
  if (pressed && !m_checkBoxMode) caption.translate(m_pressOffsetX, m_pressOffsetY);
  const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
  // The flags centre the text only horizontally, so the wrapped text is measured and its rectangle
  // moved to the middle of the free area.
  QRect measured = p.boundingRect(caption, flags, text);
  measured.moveCenter(caption.center());
  caption = measured;
  p.setBackgroundMode(Qt::TransparentMode);
  if (disabled) {
    // The light copy goes first, one pixel right and down, and the dark text on top of it gives
    // the engraved look.
    p.setPen(palette().color(QPalette::Light));
    p.drawText(caption.translated(1, 1), flags, text);
    p.setPen(palette().color(QPalette::Dark));
    p.drawText(caption, flags, text);
    return;
  }
  ColorRef fore = (m_hover || m_pressed) ? m_colors[kForeIn]
                  : m_focused            ? m_colors[kForeFocus]
                                         : m_colors[kForeOut];
  p.setPen(ToQColor(fore));
  p.drawText(caption, flags, text);
}
