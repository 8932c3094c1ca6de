/*
 * Installs the backend before the dialog exists and releases it after the dialog is destroyed,
 * returning the main window's result as the exit code.
 */
#include <QApplication>
#include <string>

#include "platform/base/message_box.h"
#include "platform/base/trace.h"
#include "platform/ui/program_shell.h"
#include "sim/startup/device_startup.h"
#include "trellon/station/ui/trellon_ui_dlg.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  plat::ui::StartProgram(app, QStringLiteral("Trellon"));
  std::string error;
  // On failure nothing is released; the error is shown and the program exits with 1.
  if (!sim::InstallProgramBackend(&error)) {
    plat::MessageBox(error, {}, plat::kMbOk | plat::kMbIconError);
    return 1;
  }
  int rc = 0;
  {
    // The dialog lets its device notices go before the backend does.
    CTrellonUIDlg dialog;
    rc = plat::ui::RunMainWindow(app, dialog);
  }
  plat::TraceString("End main dialog\r\n");
  sim::ReleaseProgramBackend();
  return rc;
}
