// The program's help: the file "Pelloria.html" beside the executable,
// opened with the desktop's viewer for it.
#pragma once

#include <QString>

class QWidget;

namespace pelloria {

// The help file's path beside the running executable.
QString HelpFilePath();
// Opens the help file; when none is installed, says so in a message box
// over `owner` instead. True when the file was handed to the viewer.
bool OpenHelpFile(QWidget* owner);

}  // namespace pelloria
