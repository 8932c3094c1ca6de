/*
 * Starts the Zamble program: installs the device backend, then builds and runs the main frame. The
 * backend comes first because the frame's constructor registers a listener with it; if that fails,
 * a message is shown and the exit code is 1.
 */
#include <QApplication>
#include <string>

#include "platform/base/message_box.h"
#include "platform/ui/program_shell.h"
#include "sim/startup/device_startup.h"
#include "zamble/ui/main_frame.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  plat::ui::StartProgram(app, QStringLiteral("Zamble"), QString::fromLatin1(CMainFrame::kAppTitle));
  std::string error;
  if (!sim::InstallProgramBackend(&error)) {
    plat::MessageBox(error, {}, plat::kMbOk | plat::kMbIconError);
    return 1;
  }
  CMainFrame frame;
  int rc = plat::ui::RunMainWindow(app, frame);
  sim::ReleaseProgramBackend();
  return rc;
}
