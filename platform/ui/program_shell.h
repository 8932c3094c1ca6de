// Start-up and run of the three programs' main windows.
#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QWidget;

namespace plat::ui {

// Names the application, picks the string-table language from the
// environment and installs the Qt message-box handler; boxes without a
// caption get `messageBoxCaption`, or the application's name.
void StartProgram(QApplication& app, const QString& name, const QString& messageBoxCaption = {});
// True when the command line asks for a smoke run ("--smoke", for tests).
bool IsSmokeRun(const QStringList& arguments);
// Shows `window` and runs the UI until the last window is closed; returns
// the exit code. A smoke run shows the window, processes events briefly,
// closes it and returns 0.
int RunMainWindow(QApplication& app, QWidget& window);

}  // namespace plat::ui
