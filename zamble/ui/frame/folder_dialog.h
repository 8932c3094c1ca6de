// The folder browser: a directory chooser opened on an initial folder, with
// the notifications of the browser routed to overridable handlers.
#pragma once

#include <QString>
#include <QWidget>

class QFileDialog;

class CFolderDialog {
 public:
  // Browse flag: only file-system directories can be chosen.
  static constexpr unsigned kReturnOnlyFsDirs = 0x0001;

  // `initialFolder` may be null: the browser then opens where it likes.
  CFolderDialog(const QString& title, const QString* initialFolder, QWidget* parent,
                unsigned flags);
  virtual ~CFolderDialog() = default;
  CFolderDialog(const CFolderDialog&) = delete;
  CFolderDialog& operator=(const CFolderDialog&) = delete;

  // 1 when a folder with a file-system path was chosen, 2 when the chosen
  // item has none, -1 when the user cancelled.
  virtual int DoModal();
  QString GetFolderPath() const { return path_; }
  QString GetFolderDisplayName() const { return displayName_; }
  // Selects `path` in the open browser.
  void SetBrowseSelection(const QString& path);

 protected:
  virtual void OnBrowseInit();
  // Asked when a typed path is not valid: 0 closes the browser, 1 keeps it.
  virtual int OnBrowseBadPath(const QString& text);
  virtual void OnBrowseSelChange(const QString& item) {}

 private:
  QWidget* owner_;
  QString title_;
  unsigned flags_;
  QString path_;
  QString initialFolder_;
  bool hasInitialFolder_ = false;
  QString displayName_;
  // The browser while it is open, else null.
  QFileDialog* browser_ = nullptr;
};
