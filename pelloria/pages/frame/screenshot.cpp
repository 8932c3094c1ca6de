/*
 * Saves a picture of a window under a name the user picks. SaveScreenshot runs the dialog and
 * settles the extension, then CaptureWindowToDib grabs the window, BitmapToDib reduces it to RGB
 * and SaveDibWithGdiplus looks up a writer and stores it. A failure in any of these later steps
 * comes back as false or 0 and ends in one message.
 */
#include "pelloria/pages/frame/screenshot.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QPixmap>
#include <QWidget>
#include <cstring>
#include <string>

#include "pelloria/pages/frame/page_common.h"
#include "pelloria/pages/recovery/recovered_file.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"

namespace pelloria {

bool ImageWritersPresent() {
  return QImageWriter::supportedImageFormats().contains("png");
}

int FindImageEncoder(const QString& mime, QByteArray* format) {
  const QList<QByteArray> types = QImageWriter::supportedMimeTypes();
  for (int i = 0; i < types.size(); ++i) {
    if (QString::fromLatin1(types[i]) != mime) continue;
    QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(types[i]);
    // A type without a format name is passed over, so a result of 0 or more means that the format
    // was set if asked for. On -1 it is left untouched.
    if (formats.isEmpty()) continue;
    if (format) *format = formats.first();
    return i;
  }
  return -1;
}

QImage BitmapToDib(const QPixmap& bitmap) {
  if (bitmap.isNull()) return {};
  return bitmap.toImage().convertToFormat(QImage::Format_RGB888);
}

int SaveDibWithGdiplus(const QString& path, const QString& extension, const QImage& image) {
  if (image.isNull()) return 0;
  QByteArray format;
  // The extension is matched as typed apart from its case: "PNG" becomes image/png, while "jpg"
  // asks for image/jpg and not image/jpeg.
  if (FindImageEncoder(QStringLiteral("image/") + extension.toLower(), &format) < 0) return 0;
  QImageWriter writer(path, format);
  return writer.write(image) ? 1 : 0;
}

bool CaptureWindowToDib(const QString& path, const QString& extension, QWidget* window) {
  QImage image = BitmapToDib(window->grab());
  return SaveDibWithGdiplus(path, extension, image) == 1;
}

bool SaveScreenshot(QWidget* window, const char* cardText) {
  // The card's INQUIRY text may hold path separators or control
  // characters; the offered name is one file name all the same.
  std::string safe = SafeTargetName(std::string(cardText, strnlen(cardText, 24)));
  QString card = QString::fromLatin1(safe.data(), static_cast<qsizetype>(safe.size()));
  QString name = QStringLiteral("Pelloria_%1.png").arg(card);
  QString path = QFileDialog::getSaveFileName(window, {}, name,
                                              QStringLiteral("Portable Network Graphics (*.png)"));
  if (path.isEmpty()) return false;
  // A name typed without an extension gets the offered one.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
  QString extension = QFileInfo(path).suffix();
  // The file dialog is gone from the screen before the window is copied.
  WaitWithMessages(500);
  if (!CaptureWindowToDib(path, extension, window)) {
    plat::MessageBox(plat::LoadString(kIdsAppTitle), "Error saving file", plat::kMbIconError);
    return false;
  }
  return true;
}

}  // namespace pelloria
