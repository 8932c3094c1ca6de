// The open and save file dialog of the small dialogs: the flags given are
// the flags used, and the chosen path is kept after a successful run.
#pragma once

#include <QString>
#include <QWidget>

class CQNFileDialog {
 public:
  // The flags the dialogs pass.
  static constexpr unsigned kOfnOverwritePrompt = 0x00000002;
  static constexpr unsigned kOfnHideReadOnly = 0x00000004;
  static constexpr unsigned kOfnPathMustExist = 0x00000800;
  static constexpr unsigned kOfnFileMustExist = 0x00001000;

  // `filter` is "Name|pattern|...||".
  CQNFileDialog(bool openFileDialog, const QString& defaultExt, const QString& fileName,
                unsigned flags, const QString& filter, QWidget* owner);
  virtual ~CQNFileDialog() = default;
  CQNFileDialog(const CQNFileDialog&) = delete;
  CQNFileDialog& operator=(const CQNFileDialog&) = delete;

  void SetOwner(QWidget* owner) { owner_ = owner; }
  void SetFilter(const QString& filter) { filter_ = filter; }
  unsigned Flags() const { return flags_; }
  // 1 (OK) or 2 (cancel or failure).
  virtual int DoModal();
  QString GetChosenPath() const { return chosenPath_; }

 private:
  bool open_;
  QString defaultExt_;
  QString fileName_;
  unsigned flags_;
  QString filter_;
  QWidget* owner_;
  QString chosenPath_;
};
