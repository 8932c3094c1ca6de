/*
 * Turns message-box flags into a QMessageBox and the clicked button back into an answer code. The
 * installed handler settles the title, then shows the box directly on the UI thread or hands it
 * there from another thread and waits. Wherever no button yields an answer, DefaultAnswer for the
 * same flags takes its place, so callers get an answer code on those paths too.
 */
#include "platform/ui/message_box_qt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <memory>

#include "platform/base/message_box.h"

namespace plat::ui {
namespace {

QMessageBox::StandardButton ButtonOfAnswer(int answer) {
  switch (answer) {
    case kIdOk:
      return QMessageBox::Ok;
    case kIdCancel:
      return QMessageBox::Cancel;
    case kIdAbort:
      return QMessageBox::Abort;
    case kIdRetry:
      return QMessageBox::Retry;
    case kIdIgnore:
      return QMessageBox::Ignore;
    case kIdYes:
      return QMessageBox::Yes;
    case kIdNo:
      return QMessageBox::No;
    default:
      return QMessageBox::NoButton;
  }
}

int AskOnUiThread(const QString& text, const QString& caption, unsigned flags) {
  QCoreApplication* app = QCoreApplication::instance();
  // The cast gives null both for no application and for one without widgets, where no box can be
  // shown.
  if (!qobject_cast<QApplication*>(app)) return DefaultAnswer(flags);
  // A blocking queued call to the caller's own thread would deadlock, so the UI thread shows the
  // box itself.
  if (QThread::currentThread() == app->thread()) return ShowMessageBox(text, caption, flags);
  // The answer is shared with the queued call: if the application goes away
  // before the box runs, the call is dropped and the default answer stands.
  auto answer = std::make_shared<std::atomic<int>>(0);
  // Returns only after the UI thread's event loop has run the box, so the caller must not hold
  // anything that thread needs to get there.
  QMetaObject::invokeMethod(
      app, [answer, text, caption, flags] { answer->store(ShowMessageBox(text, caption, flags)); },
      Qt::BlockingQueuedConnection);
  // Still 0 when the call was dropped before it stored an answer.
  int result = answer->load();
  return result ? result : DefaultAnswer(flags);
}

}  // namespace

QMessageBox::StandardButtons MessageBoxButtons(unsigned flags) {
  // The low four bits are one number that names a button set, not separate bits, so they are
  // compared whole; an unknown set gets OK alone.
  switch (flags & 0xF) {
    case kMbOkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case kMbAbortRetryIgnore:
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case kMbYesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case kMbYesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case kMbRetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
    default:
      return QMessageBox::Ok;
  }
}

QMessageBox::StandardButton MessageBoxDefaultButton(unsigned flags) {
  // For kMbYesNo | kMbDefButton2 the default answer is kIdNo, which becomes QMessageBox::No.
  return ButtonOfAnswer(DefaultAnswer(flags));
}

QMessageBox::Icon MessageBoxIcon(unsigned flags) {
  switch (flags & 0xF0) {
    case kMbIconError:
      return QMessageBox::Critical;
    case kMbIconQuestion:
      return QMessageBox::Question;
    case kMbIconWarning:
      return QMessageBox::Warning;
    case kMbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int MessageBoxAnswer(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return kIdOk;
    case QMessageBox::Cancel:
      return kIdCancel;
    case QMessageBox::Abort:
      return kIdAbort;
    case QMessageBox::Retry:
      return kIdRetry;
    case QMessageBox::Ignore:
      return kIdIgnore;
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    default:
      return 0;
  }
}

int ShowMessageBox(const QString& text, const QString& caption, unsigned flags) {
  QMessageBox box(MessageBoxIcon(flags), caption, text, MessageBoxButtons(flags),
                  QApplication::activeWindow());
  box.setDefaultButton(MessageBoxDefaultButton(flags));
  // Escape answers Cancel where there is one, and OK on a box that has only OK.
  if (QAbstractButton* cancel = box.button(QMessageBox::Cancel)) {
    box.setEscapeButton(cancel);
  } else if ((flags & 0xF) == kMbOk) {
    // The other sets without Cancel, such as Yes/No, are left to Qt's own choice of escape button.
    box.setEscapeButton(box.button(QMessageBox::Ok));
  }
  if (flags & kMbTopMost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
  // When no button was clicked, standardButton gives NoButton, which maps to 0 and so to the
  // default answer.
  int answer = MessageBoxAnswer(box.standardButton(box.clickedButton()));
  return answer ? answer : DefaultAnswer(flags);
}

void InstallQtMessageBoxHandler(const QString& defaultCaption) {
  SetMessageBoxHandler(
      [defaultCaption](const std::string& text, const std::string& caption, unsigned flags) {
        QString title = QString::fromStdString(caption);
        if (title.isEmpty()) title = defaultCaption;
        // The name is read when the box is asked for, so one set after the handler was installed
        // still counts.
        if (title.isEmpty()) title = QCoreApplication::applicationName();
        return AskOnUiThread(QString::fromStdString(text), title, flags);
      });
}

}  // namespace plat::ui
