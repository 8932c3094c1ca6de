// The Backup/restore page: the card's volume to a raw ".fmt" image and an
// image back onto a card, each with position, time, speed and percent.
#pragma once

#include "pelloria/pages/backup/image_progress.h"
#include "pelloria/pages/backup/image_worker.h"
#include "pelloria/pages/frame/task_thread.h"
#include "pelloria/pages/frame/tool_page.h"

class CTransparentStatic;
class QProgressBar;
class QPushButton;

// Widgets and task control belong to the UI thread; the worker is handed this page as its reporter
// and file chooser, and those overrides switch to the UI thread themselves.
class CBackupRestorePage : public CToolPage,
                           public pelloria::TaskReporter,
                           public pelloria::ImageFileChooser {
  Q_OBJECT

 public:
  static constexpr int IDD = 166;
  explicit CBackupRestorePage(QWidget* parent = nullptr);
  ~CBackupRestorePage() override;

  void OnInitDialog();
  void UpdateCardControls() override;
  // Each of these two also stops its own task when called while that task runs.
  void OnBackup();
  void OnRestore();

  void SendTaskMessage(int tool, int64_t value) override;
  // False means the user cancelled, and *path is then unchanged.
  bool ChooseSaveFile(const std::string& defaultName, std::string* path) override;
  bool ChooseOpenFile(std::string* path) override;

  QPushButton* backupButton() const { return m_backup; }
  QPushButton* restoreButton() const { return m_restore; }
  QString percentText(bool backup) const;
  // Can still be true after the task has stopped being busy, as the thread may be finishing its
  // last chunk.
  bool IsWorkerRunning() const { return m_worker.IsRunning(); }

 private:
  struct Group {
    CTransparentStatic* elapsed = nullptr;
    CTransparentStatic* remaining = nullptr;
    CTransparentStatic* speed = nullptr;
    CTransparentStatic* position = nullptr;
    CTransparentStatic* sector = nullptr;
    CTransparentStatic* percent = nullptr;
    QProgressBar* bar = nullptr;
  };
  void BuildGroup(Group& g, int top, const char* title);
  void Start(bool backup);
  // To be called on the UI thread, as it changes widgets and opens message boxes.
  void OnTaskMessage(int tool, int64_t value);
  void ResetProgressTexts();
  void EndTask();
  void Show(Group& g, const pelloria::ImageProgressTexts& t);

  Group m_groups[2];  // backup, restore
  QPushButton* m_backup = nullptr;
  QPushButton* m_restore = nullptr;
  pelloria::ImageProgress m_progress;
  // Kept between reports because only part of the texts is renewed on each one.
  pelloria::ImageProgressTexts m_texts;
  // Shared by backup and restore, so one of them at most can run.
  pelloria::TaskThread m_worker;
};
