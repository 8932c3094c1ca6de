/*
 * Picks the picture number of a bus tree item and paints the picture for such a number with a
 * QPainter. The two steps share only the icon numbers and keep no state between calls.
 */
#include "zamble/ui/frame/node_icons.h"

#include <QPainter>
#include <QPixmap>

int ChooseNodeIcon(const std::string& text, zamble::BusTreeSink::LeafKind kind,
                   const zamble::BusNodeRecord* record) {
  // Null both without a record and for a record without connection data; text and kind alone then
  // decide.
  const zamble::PortConnectionRecord* c = record ? record->connection.get() : nullptr;
  if (c == nullptr) {
    if (text == "My Computer") return kIconComputer;
    if (kind == zamble::BusTreeSink::LeafKind::kHostController) return kIconUsb;
    return kIconHub;
  }
  int icon = c->DeviceIsHub() != 0 ? kIconHub : kIconUsb;
  // Configuration value 0 overrides the choice above: a connected hub with value 0 gets
  // kIconUnconfigured, not kIconHub.
  if (c->CurrentConfigurationValue() == 0) {
    icon = c->ConnectionStatus() == 0 ? kIconEmptyPort : kIconUnconfigured;
  }
  return icon;
}

namespace {

constexpr int kSide = 15;

// Only x moves with `dx`: shifts of -2 and 2 put the stems at 5.5 and 9.5, so two tridents fit
// side by side.
void Trident(QPainter& p, const QColor& colour, int dx) {
  p.setPen(QPen(colour, 1.5));
  p.drawLine(QPointF(7.5 + dx, 13), QPointF(7.5 + dx, 2));
  p.drawLine(QPointF(7.5 + dx, 9), QPointF(3.5 + dx, 6));
  p.drawLine(QPointF(7.5 + dx, 7), QPointF(11.5 + dx, 4));
  p.setBrush(colour);
  p.drawEllipse(QPointF(7.5 + dx, 13), 1.5, 1.5);
}

}  // namespace

QIcon NodeIconImage(int icon) {
  QPixmap pixmap(kSide, kSide);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (icon) {
    case kIconUsb:
      Trident(p, Qt::red, -2);
      Trident(p, Qt::blue, 2);
      break;
    case kIconUnconfigured:
      p.setBrush(Qt::yellow);
      p.setPen(Qt::darkYellow);
      p.drawEllipse(QRectF(0.5, 0.5, 14, 14));
      p.setPen(QPen(Qt::black, 2));
      p.drawLine(QPointF(7.5, 3), QPointF(7.5, 9));
      p.drawPoint(QPointF(7.5, 12));
      break;
    case kIconComputer:
      p.setBrush(QColor(0x40, 0x80, 0xC0));
      p.setPen(Qt::black);
      p.drawRect(QRectF(1.5, 1.5, 12, 9));
      p.drawLine(QPointF(4, 13.5), QPointF(11, 13.5));
      p.setPen(Qt::white);
      p.drawLine(QPointF(3.5, 8.5), QPointF(11.5, 3.5));
      break;
    case kIconHub: {
      QFont f = p.font();
      f.setPixelSize(7);
      f.setBold(true);
      p.setFont(f);
      p.setPen(Qt::black);
      p.drawText(QRectF(0, 0, kSide, 8), Qt::AlignCenter, QStringLiteral("HUB"));
      p.setBrush(Qt::gray);
      // The left edges fall at 0.5, 4.1, 7.7 and 11.3, so the last box ends at 13.8, inside the 15
      // pixels.
      for (int i = 0; i < 4; ++i) p.drawRect(QRectF(0.5 + i * 3.6, 10.5, 2.5, 3));
      break;
    }
    case kIconEmptyPort:
      Trident(p, Qt::blue, 0);
      break;
    // An unknown number leaves the picture fully transparent.
    default:
      break;
  }
  // Painting must end before the icon takes the pixmap, which should not be copied under an active
  // painter.
  p.end();
  return QIcon(pixmap);
}
