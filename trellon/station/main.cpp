#include <QApplication>

#include "platform/ui/program_shell.h"
#include "trellon/station/trellon_ui_dlg.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  plat::ui::StartProgram(app, QStringLiteral("Trellon"));
  CTrellonUIDlg dialog;
  return plat::ui::RunMainWindow(app, dialog);
}
