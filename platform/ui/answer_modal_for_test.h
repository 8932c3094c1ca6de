// For widget tests: answering the modal dialog that code under test opens
// and runs with exec(), from a timer of the dialog's own event loop.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

namespace plat::ui::testing {

// Calls `answer` with the active modal widget until it returns true (it has
// dealt with it).
inline void AnswerNextModal(std::function<bool(QWidget*)> answer) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && answer(w)) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(2);
}

// Answers the next file dialog by choosing `path` (a file, or a folder of a
// folder browser); `seen` receives the folder the dialog opened on.
inline void AnswerFileDialogWith(const std::string& path, QString* seen = nullptr) {
  AnswerNextModal([path, seen](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    if (!dlg) return false;
    if (seen) *seen = dlg->directory().absolutePath();
    QString p = QString::fromStdString(path);
    if (dlg->fileMode() == QFileDialog::Directory) dlg->setDirectory(p);
    dlg->selectFile(p);
    QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
    return true;
  });
}

// Cancels the next file dialog.
inline void CancelFileDialog(QString* seen = nullptr) {
  AnswerNextModal([seen](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    if (!dlg) return false;
    if (seen) *seen = dlg->directory().absolutePath();
    QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
    return true;
  });
}

}  // namespace plat::ui::testing
