/*
 * Finds the help page beside the executable and hands it to the desktop, with a different message
 * for a missing file and for a failed handover.
 */
#include "pelloria/pages/frame/help_file.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "pelloria/res/pelloria_strings.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"

namespace pelloria {

QString HelpFilePath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Pelloria.html"));
}

bool OpenHelpFile(QWidget*) {
  QString path = HelpFilePath();
  // A folder of that name counts as missing too.
  if (!QFileInfo(path).isFile()) {
    plat::MessageBox(plat::LoadString(kIdsNoHelpFile), plat::LoadString(kIdsAppTitle),
                     plat::kMbIconInformation);
    return false;
  }
  // True means only that the desktop took the request, not that the page is on screen.
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return true;
  plat::MessageBox(plat::LoadString(kIdsNoHelpViewer), plat::LoadString(kIdsAppTitle),
                   plat::kMbIconError);
  return false;
}

}  // namespace pelloria
