/*
 * Runs a Qt directory chooser and keeps the chosen path and name for the getters. DoModal
 * publishes the open browser in browser_, through which OnBrowseInit and SetBrowseSelection reach
 * it.
 */
#include "zamble/ui/frame/folder_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include "platform/base/message_box.h"

CFolderDialog::CFolderDialog(const QString& title, const QString* initialFolder, QWidget* parent,
                             unsigned flags)
    : owner_(parent), title_(title), flags_(flags) {
  // The text is copied, so the caller's string need not outlive the constructor.
  if (initialFolder) {
    initialFolder_ = *initialFolder;
    hasInitialFolder_ = true;
  }
}

int CFolderDialog::DoModal() {
  QFileDialog browser(owner_, title_);
  browser.setOption(QFileDialog::DontUseNativeDialog);
  browser.setFileMode(QFileDialog::Directory);
  if (flags_ & kReturnOnlyFsDirs) browser.setOption(QFileDialog::ShowDirsOnly);
  browser.setAcceptMode(QFileDialog::AcceptOpen);
  QObject::connect(&browser, &QFileDialog::currentChanged, &browser,
                   [this](const QString& item) { OnBrowseSelChange(item); });
  // Set before OnBrowseInit, since SetBrowseSelection does nothing while browser_ is null and the
  // initial folder would be ignored.
  browser_ = &browser;
  OnBrowseInit();
  // Stays -1 on cancel, and the path and name keep what an earlier run left.
  int result = -1;
  if (browser.exec() == QDialog::Accepted && !browser.selectedUrls().isEmpty()) {
    QUrl chosen = browser.selectedUrls().first();
    displayName_ = chosen.fileName();
    if (chosen.isLocalFile()) {
      path_ = chosen.toLocalFile();
      if (displayName_.isEmpty()) displayName_ = QFileInfo(path_).fileName();
      result = 1;
    } else {
      // path_ is not updated here, so only a result of 1 vouches for it.
      result = 2;
    }
  }
  // The browser is a local of this call, so the pointer must not outlast it.
  browser_ = nullptr;
  return result;
}

void CFolderDialog::SetBrowseSelection(const QString& path) {
  if (!browser_) return;
  browser_->setDirectory(path);
}

void CFolderDialog::OnBrowseInit() {
  if (hasInitialFolder_) SetBrowseSelection(initialFolder_);
}

int CFolderDialog::OnBrowseBadPath(const QString& text) {
  int answer = plat::MessageBox("The path entered is not valid! Continue ?", {},
                                plat::kMbYesNo | plat::kMbIconQuestion | plat::kMbDefButton2);
  return answer == plat::kIdYes ? 0 : 1;
}
