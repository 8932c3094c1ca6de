/*
 * Installs the program backend before the main dialog is built and releases it once the window's
 * loop has returned; a failed install shows its error and ends the program with 1.
 */
#include <QApplication>
#include <string>

#include "platform/base/message_box.h"
#include "platform/ui/program_shell.h"
#include "sim/startup/device_startup.h"
#include "trellon/station/trellon_ui_dlg.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  plat::ui::StartProgram(app, QStringLiteral("Trellon"));
  std::string error;
  if (!sim::InstallProgramBackend(&error)) {
    plat::MessageBox(error, {}, plat::kMbOk | plat::kMbIconError);
    return 1;
  }
  CTrellonUIDlg dialog;
  int rc = plat::ui::RunMainWindow(app, dialog);
  sim::ReleaseProgramBackend();
  return rc;
}
