// COLORREF values to and from Qt colours.
#pragma once

#include <QColor>

#include "trellon/station/run/win_rect.h"

namespace trellon {

inline QColor ToQColor(ColorRef c) {
  return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}
inline ColorRef FromQColor(const QColor& c) {
  return Rgb(c.red(), c.green(), c.blue());
}

}  // namespace trellon
