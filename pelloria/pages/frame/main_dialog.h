// The card utility's main dialog: the drive list with its rescan, Format,
// Screenshot and Exit buttons, the tool selector on the left and the tool
// pages beside it. It owns the drive records, the settings and the task
// record, and looks at the selected card once a second. The program runs it
// for its whole life and ends when it closes.
#pragma once

#include <QDialog>
#include <memory>

#include "pelloria/device/drive_list.h"
#include "pelloria/device/tool_settings.h"
#include "pelloria/pages/frame/tool_context.h"
#include "platform/device/volume.h"
#include "platform/ui/dialog_units.h"

class CBackupRestorePage;
class CBenchmarkFile;
class CBenchmarkRaw;
class CInfoPage;
class CSectorViewerPage;
class CEraserPage;
class CErrorScanPage;
class CFileRecoveryPage;
class CToolPage;
class CToolSelector;
class QComboBox;
class QPushButton;
class QToolButton;

namespace plat::ui {
class WindowTimers;
}

class CMainDialog : public QDialog, public pelloria::TaskControls {
  Q_OBJECT

 public:
  static constexpr int IDD = 102;
  // Template size in dialog units, and the template's caption.
  static constexpr int kWidthDlu = 433;
  static constexpr int kHeightDlu = 297;
  static constexpr const char* kCaption = "Pelloria - 1.11";
  static constexpr int kPageCount = 7;
  // Timer 1: the media poll.
  static constexpr unsigned kMediaTimer = 1;
  static constexpr uint32_t kMediaPollMs = 1000;

  explicit CMainDialog(QWidget* parent = nullptr);
  ~CMainDialog() override;

  const plat::ui::DialogUnits& dialogUnits() const { return m_units; }

  // Handlers.
  void ShowToolPage(int index);
  void OnDriveSelChange(int index);
  void OnRescan();
  void OnFormat();
  void OnScreenshot();
  void PollMedia();
  void OnCancel();
  // The About box, run modally.
  void OnAbout();
  // The help request (F1, or Help in the context menu): the help file.
  void WinHelp();

  void DisableTaskControls() override;
  void EnableTaskControls() override;

  // For the widget tests.
  QComboBox* driveList() const { return m_driveCombo; }
  QToolButton* rescanButton() const { return m_rescan; }
  QPushButton* formatButton() const { return m_format; }
  QPushButton* screenshotButton() const { return m_screenshot; }
  QPushButton* exitButton() const { return m_exit; }
  CToolSelector* toolSelector() const { return m_selector; }
  CToolPage* page(int index) const { return m_pages[index]; }
  CErrorScanPage* errorScanPage() const { return m_errorScan; }
  CEraserPage* eraserPage() const { return m_eraser; }
  CBackupRestorePage* backupRestorePage() const { return m_backup; }
  CInfoPage* infoPage() const { return m_info; }
  CBenchmarkRaw* rawBenchmarkPage() const { return m_rawBench; }
  CBenchmarkFile* fileBenchmarkPage() const { return m_fileBench; }
  CSectorViewerPage* sectorViewerPage() const { return m_sectorViewer; }
  CFileRecoveryPage* fileRecoveryPage() const { return m_recovery; }
  pelloria::ToolContext& context() { return m_context; }
  pelloria::TaskStatus& task() { return m_task; }
  pelloria::ToolSettings& settings() { return m_settings; }
  pelloria::CardDriveList& drives() { return m_drives; }

  void accept() override {}  // Enter does nothing
  void reject() override { OnCancel(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The free area of the window offers About and Help, in place of the
  // window menu the window manager owns.
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void OnInitDialog();
  // Formats drive `letter` on a thread of its own; 0 or a Windows error.
  uint32_t RunFormat(char letter, const plat::dev::FormatOptions& options);
  // Stops a running task and handles its last report.
  void StopRunningTask();
  void ScanRemovableDrives(int keep);
  void FillDriveList();
  void RefreshSelectedEntry();
  void SetPageContexts();
  void UpdatePageCards();
  void RefreshCardInfo();

  plat::ui::DialogUnits m_units;
  QToolButton* m_rescan = nullptr;
  CToolSelector* m_selector = nullptr;
  QComboBox* m_driveCombo = nullptr;
  QPushButton* m_format = nullptr;
  QPushButton* m_screenshot = nullptr;
  QPushButton* m_exit = nullptr;
  pelloria::ToolContext m_context;
  pelloria::ToolSettings m_settings;
  pelloria::TaskStatus m_task;
  pelloria::CardDriveList m_drives;
  int m_lastUnitState = 0;
  plat::ui::WindowTimers* m_timers = nullptr;
  // In page-table order: info, error scan, eraser, file recovery,
  // backup/restore, low-level and file benchmarks.
  CToolPage* m_pages[kPageCount] = {};
  CErrorScanPage* m_errorScan = nullptr;
  CEraserPage* m_eraser = nullptr;
  CBackupRestorePage* m_backup = nullptr;
  CInfoPage* m_info = nullptr;
  CBenchmarkRaw* m_rawBench = nullptr;
  CBenchmarkFile* m_fileBench = nullptr;
  // Kept with the pages but offered by no selector item.
  CSectorViewerPage* m_sectorViewer = nullptr;
  CFileRecoveryPage* m_recovery = nullptr;
  bool m_closing = false;
};
