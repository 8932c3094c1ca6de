/*
 * Starts the program in a fixed order: the application object before any widget, and the device
 * backend before the main dialog, whose constructor already scans for drives. The backend is
 * released once the window's loop has ended.
 */
#include <QApplication>
#include <string>

#include "pelloria/pages/frame/main_dialog.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/message_box.h"
#include "platform/ui/program_shell.h"
#include "sim/startup/device_startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  pelloria::RegisterPelloriaStrings();
  plat::ui::StartProgram(app, QStringLiteral("Pelloria"), QStringLiteral("Pelloria"));
  std::string error;
  if (!sim::InstallProgramBackend(&error)) {
    // The window still comes up, with no drives to list.
    plat::MessageBox(error, "Pelloria", plat::kMbIconError);
  }
  CMainDialog dialog;
  int rc = plat::ui::RunMainWindow(app, dialog);
  sim::ReleaseProgramBackend();
  return rc;
}
