// The Qt side of plat::MessageBox: the box is shown as a QMessageBox on the
// UI thread whatever thread asks, and the caller waits for the answer.
#pragma once

#include <QMessageBox>
#include <QString>

namespace plat::ui {

// Installs the process's message-box handler. A box without a caption gets
// `defaultCaption`, or the application's name when that is empty too.
// Called on the UI thread, the box runs at once; called from another thread,
// the call is queued to the UI thread and the caller blocks until the box is
// answered. Without a QApplication the box is answered with its default
// button, as with no handler.
void InstallQtMessageBoxHandler(const QString& defaultCaption = {});

// Shows the box on the calling thread, which must be the UI thread, and
// returns the kId... answer.
int ShowMessageBox(const QString& text, const QString& caption, unsigned flags);

// How the flags of a box map to QMessageBox and its answer maps back.
QMessageBox::StandardButtons MessageBoxButtons(unsigned flags);
QMessageBox::StandardButton MessageBoxDefaultButton(unsigned flags);
QMessageBox::Icon MessageBoxIcon(unsigned flags);
// kIdOk.. for a clicked button; 0 for a button that is no answer.
int MessageBoxAnswer(QMessageBox::StandardButton button);

}  // namespace plat::ui
