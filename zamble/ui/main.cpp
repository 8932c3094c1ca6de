#include <QApplication>

#include "platform/ui/program_shell.h"
#include "zamble/ui/main_frame.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  plat::ui::StartProgram(app, QStringLiteral("Zamble"), QString::fromLatin1(CMainFrame::kAppTitle));
  CMainFrame frame;
  return plat::ui::RunMainWindow(app, frame);
}
