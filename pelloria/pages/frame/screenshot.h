// The Screenshot button's work: the main window copied into a 24-bit image
// and saved with the image writer whose MIME type matches the extension the
// user typed ("image/<extension>").
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QPixmap;
class QWidget;

namespace pelloria {

// Asks for a file name ("Pelloria_<card>.png" offered, with what in the
// card's text cannot be in a file name as '_') and saves the window there;
// true when a file was written. A failure shows its message.
bool SaveScreenshot(QWidget* window, const char* cardText);
// Copies the window and saves it; true when the image was saved.
bool CaptureWindowToDib(const QString& path, const QString& extension, QWidget* window);
// The 24-bit image of a window copy; null when it cannot be made.
QImage BitmapToDib(const QPixmap& bitmap);
// 1 when the image was saved with the writer for `extension`, otherwise 0.
int SaveDibWithGdiplus(const QString& path, const QString& extension, const QImage& image);
// Index of the writer whose MIME type is exactly `mime` (its format into
// `format`), -1 when none is.
int FindImageEncoder(const QString& mime, QByteArray* format);
// Whether images can be written at all (the button is enabled then).
bool ImageWritersPresent();

}  // namespace pelloria
