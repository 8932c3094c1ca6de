/*
 * Runs a modal Qt file dialog set up from Windows-style flags and a filter string, and reports the
 * outcome as 1 or 2. The constructor and setters only store values; DoModal builds a new dialog
 * from them on each call.
 */
#include "zamble/ui/frame/qn_file_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>

#include "zamble/ui/frame/file_filter.h"

CQNFileDialog::CQNFileDialog(bool openFileDialog, const QString& defaultExt,
                             const QString& fileName, unsigned flags, const QString& filter,
                             QWidget* owner)
    : open_(openFileDialog),
      defaultExt_(defaultExt),
      fileName_(fileName),
      flags_(flags),
      filter_(filter),
      owner_(owner) {}

int CQNFileDialog::DoModal() {
  // A QPointer turns null if the widget is destroyed while the dialog runs, so the focus is
  // restored below only to a living widget.
  QPointer<QWidget> focus = QApplication::focusWidget();
  QFileDialog dlg(owner_);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dlg.setFileMode(open_ && (flags_ & kOfnFileMustExist) ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
  // Qt asks before overwriting by default, so a missing flag has to switch that off.
  if (!(flags_ & kOfnOverwritePrompt)) dlg.setOption(QFileDialog::DontConfirmOverwrite);
  if (!defaultExt_.isEmpty()) dlg.setDefaultSuffix(defaultExt_);
  QStringList filters;
  for (const std::string& f : NameFiltersOf(filter_.toStdString())) {
    filters << QString::fromStdString(f);
  }
  if (!filters.isEmpty()) dlg.setNameFilters(filters);
  if (!fileName_.isEmpty()) dlg.selectFile(fileName_);
  // Stays 2 on cancel, and chosenPath_ then keeps the path of any earlier accepted run.
  int result = 2;
  if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
    chosenPath_ = dlg.selectedFiles().first();
    result = 1;
  }
  if (focus) focus->setFocus();
  return result;
}
