// What the widget tests of the main dialog and its pages share: a test folder
// holding the per-user settings, running the UI until something happened, and
// answering the next modal dialog.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "pelloria/pages/frame/write_warning_dlg.h"
#include "platform/registry/settings_store.h"

namespace pelloria::testing {

// A fixture with a fresh folder of its own (named by `prefix`, the process
// and the test) whose "registry.ini" is the settings store while it lives.
struct SettingsFolderTest : ::testing::Test {
  explicit SettingsFolderTest(const std::string& prefix) {
    dir = std::filesystem::temp_directory_path() /
          (prefix + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    store = std::make_shared<plat::reg::SettingsStore>((dir / "registry.ini").string());
    plat::reg::SetSettingsStore(store);
  }
  ~SettingsFolderTest() override {
    plat::reg::SetSettingsStore(nullptr);
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir;
  std::shared_ptr<plat::reg::SettingsStore> store;
};

// Runs the UI until `done`; false when that took more than `realMs` of
// real time (a hung test fails instead of hanging).
inline bool RunEventsUntil(const std::function<bool()>& done, int realMs = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > realMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

// Answers the next modal dialog that `answer` accepts (it returns true
// once it has dealt with it).
inline void AnswerNextModal(std::function<bool(QWidget*)> answer) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && answer(w)) timer->deleteLater();
  });
  timer->start(2);
}

inline void AnswerWriteWarning(bool tick) {
  AnswerNextModal([tick](QWidget* w) {
    auto* dlg = qobject_cast<CWriteWarningDlg*>(w);
    if (!dlg) return false;
    if (tick) {
      dlg->enableBox()->click();
      dlg->okButton()->click();
    } else {
      dlg->reject();
    }
    return true;
  });
}

inline void AnswerFileDialog(const std::string& path) {
  AnswerNextModal([path](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    if (!dlg) return false;
    dlg->selectFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
    return true;
  });
}

}  // namespace pelloria::testing
