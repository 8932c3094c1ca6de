/*
 * The QApplication must exist before any widget is built, so the dialog is constructed after it.
 */
#include <QApplication>

#include "pelloria/pages/main_dialog.h"
#include "platform/ui/program_shell.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  plat::ui::StartProgram(app, QStringLiteral("Pelloria"));
  CMainDialog dialog;
  return plat::ui::RunMainWindow(app, dialog);
}
