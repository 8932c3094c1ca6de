/*
 * Draws the station's icons in code instead of loading image files. A table maps each resource id
 * to a size, a colour and a shape letter; the public functions look the id up, paint that shape on
 * a transparent image and return it as a pixmap. The one-argument form only supplies the table's
 * own size to the other.
 */
#include "trellon/station/ui/station_icons.h"

#include <QPainter>
#include <QPolygon>

namespace trellon {
namespace {

struct IconSpec {
  int id;
  int size;
  QColor color;
  char shape;  // 'p' play, 'r' result bars, 'e' eject, 'i' info, 's' settings, 'a' program
};

// Must match the table's rows: a smaller count does not compile, a larger one adds zeroed rows
// that id 0 would match.
constexpr int kIconCount = 10;
const IconSpec* FindSpec(int id) {
  static const IconSpec kSpecs[kIconCount] = {
      {128, 32, QColor(0, 96, 160), 'a'},  {130, 32, QColor(0, 150, 0), 'p'},
      {133, 16, QColor(0, 150, 0), 'p'},   {131, 32, QColor(0, 80, 200), 'r'},
      {135, 16, QColor(0, 80, 200), 'r'},  {136, 32, QColor(200, 120, 0), 'e'},
      {139, 16, QColor(200, 120, 0), 'e'}, {140, 32, QColor(0, 120, 180), 'i'},
      {141, 16, QColor(0, 120, 180), 'i'}, {149, 32, QColor(90, 90, 90), 's'},
  };
  for (const IconSpec& s : kSpecs) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

void Draw(QPainter& p, const IconSpec& s, int w, int h) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(s.color);
  // The margin comes from the width alone and serves both axes: 4 for 32 pixels, 2 for 16, at
  // least 1.
  const int m = std::max(1, w / 8);
  switch (s.shape) {
    case 'p':
      p.drawPolygon(QPolygon({QPoint(m, m), QPoint(w - m, h / 2), QPoint(m, h - m)}));
      break;
    case 'r':
      for (int i = 0; i < 3; ++i) {
        // At 32 by 32 the bars are 8, 16 and 24 high at steps of 8, each drawn 7 wide to leave a
        // one-pixel gap.
        int bw = (w - 2 * m) / 3;
        int bh = (h - 2 * m) * (i + 1) / 3;
        p.drawRect(m + i * bw, h - m - bh, bw - 1, bh);
      }
      break;
    case 'e':
      p.drawPolygon(QPolygon({QPoint(w / 2, m), QPoint(w - m, h / 2), QPoint(m, h / 2)}));
      p.drawRect(m, h / 2 + m, w - 2 * m, h / 6 + 1);
      break;
    case 'i':
      p.drawEllipse(m, m, w - 2 * m, h - 2 * m);
      p.setBrush(Qt::white);
      p.drawRect(w / 2 - w / 16, h / 2 - h / 16, std::max(1, w / 8), h / 4 + 1);
      p.drawRect(w / 2 - w / 16, h / 4, std::max(1, w / 8), std::max(1, h / 8));
      break;
    case 's':
      p.drawEllipse(m, m, w - 2 * m, h - 2 * m);
      p.setBrush(Qt::white);
      p.drawEllipse(w / 2 - w / 6, h / 2 - h / 6, w / 3, h / 3);
      break;
    default:
      p.drawRoundedRect(m, m, w - 2 * m, h - 2 * m, 3, 3);
      p.setBrush(Qt::white);
      p.drawRect(w / 4, h / 4, w / 2, h / 8 + 1);
      break;
  }
}

}  // namespace

QPixmap StationIcon(int id) {
  const IconSpec* s = FindSpec(id);
  if (!s) return {};
  return StationIcon(id, s->size, s->size);
}

QPixmap StationIcon(int id, int width, int height) {
  const IconSpec* s = FindSpec(id);
  if (!s || width <= 0 || height <= 0) return {};
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialized pixels, and the shapes do not cover them all.
  image.fill(Qt::transparent);
  QPainter p(&image);
  Draw(p, *s, width, height);
  p.end();
  return QPixmap::fromImage(image);
}

}  // namespace trellon
