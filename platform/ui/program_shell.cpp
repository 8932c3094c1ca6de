#include "platform/ui/program_shell.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/ui/message_box_qt.h"

namespace plat::ui {
namespace {

// Real time a smoke run lets the window live.
constexpr int kSmokeRunMs = 200;

}  // namespace

void StartProgram(QApplication& app, const QString& name, const QString& messageBoxCaption) {
  app.setApplicationName(name);
  SetLanguage(LanguageFromEnvironment());
  InstallQtMessageBoxHandler(messageBoxCaption);
}

bool IsSmokeRun(const QStringList& arguments) {
  return arguments.mid(1).contains(QStringLiteral("--smoke"));
}

int RunMainWindow(QApplication& app, QWidget& window) {
  window.show();
  if (IsSmokeRun(app.arguments())) {
    QTimer::singleShot(kSmokeRunMs, &window, [&app, &window] {
      window.close();
      app.exit(0);
    });
  }
  int code = app.exec();
  // Boxes asked for after the UI has ended get their default answers.
  SetMessageBoxHandler({});
  return code;
}

}  // namespace plat::ui
