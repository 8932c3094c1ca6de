/*
 * Paints the shell's pictures with QPainter onto transparent pixmaps and wraps each one in a
 * QIcon. ToolbarButtonImage() makes the small canvas and hands it to DrawButton(), which chooses
 * the shapes by command id and draws sheets of paper through Page(); AppIconImage() paints its
 * larger picture by itself. Pixmaps need a running QGuiApplication, so neither can be called
 * before one exists.
 */
#include "zamble/ui/frame/frame_images.h"

#include <QPainter>
#include <QPixmap>

#include "zamble/ui/frame/command_ids.h"

namespace {

constexpr int kButtonWidth = 16;
constexpr int kButtonHeight = 15;

// Leaves its black pen and white brush set on the painter; the print button draws its grey body
// with that pen.
void Page(QPainter& p, QRectF r) {
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(r);
}

void DrawButton(QPainter& p, int commandId) {
  namespace id = zamble_cmd;
  switch (commandId) {
    case id::kFileNew:
      Page(p, QRectF(3.5, 0.5, 9, 13));
      break;
    case id::kFileOpen:
      p.setPen(Qt::black);
      p.setBrush(QColor(0xE0, 0xC0, 0x40));
      p.drawRect(QRectF(1.5, 4.5, 12, 9));
      p.drawLine(QPointF(1.5, 4.5), QPointF(4.5, 2.5));
      break;
    case id::kFileSave:
      p.setPen(Qt::black);
      p.setBrush(QColor(0x40, 0x40, 0xA0));
      p.drawRect(QRectF(1.5, 0.5, 13, 13));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4.5, 0.5, 7, 5));
      break;
    case id::kEditCut:
      p.setPen(QPen(Qt::black, 1.2));
      p.drawLine(QPointF(4, 1), QPointF(10, 9));
      p.drawLine(QPointF(12, 1), QPointF(6, 9));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(4.5, 11.5), 2.2, 2.2);
      p.drawEllipse(QPointF(11.5, 11.5), 2.2, 2.2);
      break;
    case id::kEditCopy:
      Page(p, QRectF(1.5, 0.5, 8, 9));
      // Drawn second, so it hides the corner of the first sheet where the two overlap, from 6.5 to
      // 9.5 across.
      Page(p, QRectF(6.5, 4.5, 8, 9));
      break;
    case id::kEditPaste:
      p.setPen(Qt::black);
      p.setBrush(QColor(0xA0, 0x80, 0x40));
      p.drawRect(QRectF(1.5, 1.5, 10, 12));
      Page(p, QRectF(6.5, 5.5, 8, 9));
      break;
    case id::kFilePrint:
      Page(p, QRectF(4.5, 0.5, 7, 6));
      p.setBrush(QColor(0xC0, 0xC0, 0xC0));
      p.drawRect(QRectF(1.5, 6.5, 13, 6));
      break;
    case id::kAppAbout: {
      QFont f = p.font();
      // A size in pixels keeps the glyph within the 15-pixel height whatever the screen's
      // resolution.
      f.setPixelSize(13);
      f.setBold(true);
      p.setFont(f);
      p.setPen(QColor(0x00, 0x00, 0x80));
      p.drawText(QRectF(0, 0, kButtonWidth, kButtonHeight), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    default:
      break;
  }
}

}  // namespace

QIcon AppIconImage() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(0x20, 0x60, 0xB0));
  // With antialiasing, a one-pixel line centred on 1.5 fills exactly the pixel from 1 to 2; at a
  // whole coordinate it would blur over two.
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 4, 4);
  // A plug-like trident in white.
  p.setPen(QPen(Qt::white, 2.5));
  p.drawLine(QPointF(16, 27), QPointF(16, 6));
  p.drawLine(QPointF(16, 19), QPointF(9, 13));
  p.drawLine(QPointF(16, 15), QPointF(23, 10));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(16, 26), 2.5, 2.5);
  return QIcon(pixmap);
}

QIcon ToolbarButtonImage(int commandId) {
  QPixmap pixmap(kButtonWidth, kButtonHeight);
  // A new pixmap's content is undefined until it is filled.
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    DrawButton(p, commandId);
  }
  return QIcon(pixmap);
}
