#include <QApplication>
#include <QStringList>
#include <string>

#include "platform/base/message_box.h"
#include "platform/ui/program_shell.h"
#include "sim/startup/device_startup.h"
#include "zamble/ui/frame/main_frame.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  plat::ui::StartProgram(app, QStringLiteral("Zamble"), QString::fromLatin1(CMainFrame::kAppTitle));
  std::string error;
  if (!sim::InstallProgramBackend(&error)) {
    plat::MessageBox(error, {}, plat::kMbOk | plat::kMbIconError);
    return 1;
  }
  CMainFrame frame;
  // A file named on the command line is opened as the document; one that
  // cannot be opened ends the program.
  const QStringList args = app.arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i].startsWith(QLatin1Char('-'))) continue;
    if (!frame.OpenDocumentFile(args[i].toStdString())) {
      sim::ReleaseProgramBackend();
      return 1;
    }
    break;
  }
  int rc = plat::ui::RunMainWindow(app, frame);
  sim::ReleaseProgramBackend();
  return rc;
}
