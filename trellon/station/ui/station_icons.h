// The station's icons by resource id: the button images and the program
// icon, drawn once at their template sizes.
#pragma once

#include <QPixmap>

namespace trellon {

// A null pixmap for an id the station does not have.
QPixmap StationIcon(int id);
// The same icon at another size (the image is drawn for that size).
QPixmap StationIcon(int id, int width, int height);

}  // namespace trellon
