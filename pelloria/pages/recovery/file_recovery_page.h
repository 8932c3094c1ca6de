// The File Recovery page: a scan lists the files found on the card with
// their lengths, and the ticked ones are copied into a folder the user
// picks. The full scan carves files by their signatures; the undelete scan
// of the FAT folders is there too, but the page's choice of it stays hidden.
#pragma once

#include <QString>
#include <vector>

#include "pelloria/pages/frame/task_thread.h"
#include "pelloria/pages/frame/tool_page.h"
#include "pelloria/pages/recovery/file_signatures.h"
#include "pelloria/pages/recovery/recovered_file.h"

class CTransparentStatic;
class QComboBox;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;

class CFileRecoveryPage : public CToolPage,
                          public pelloria::TaskReporter,
                          public pelloria::RecoveryList,
                          public pelloria::RecoveryFolderChooser {
  Q_OBJECT

 public:
  static constexpr int IDD = 161;
  // Values of the "Recover Type" setting.
  static constexpr uint32_t kUndeleteScan = 1;
  static constexpr uint32_t kFullScan = 2;

  explicit CFileRecoveryPage(QWidget* parent = nullptr);
  ~CFileRecoveryPage() override;

  void OnInitDialog();
  void UpdateCardControls() override;

  void OnScan();
  void OnRecover();
  void OnUndelete();
  void OnFullScan();
  void OnSelectAll();
  void OnSelectNone();
  void EnableRecover();

  // Worker side, each run on the UI thread.
  void SendTaskMessage(int tool, int64_t value) override;
  void AddFoundFile(const std::string& text, const pelloria::RecoveredFile& record) override;
  std::vector<pelloria::RecoveredFile> ListedFiles() override;
  bool ChooseFolder(std::string* folder) override;

  // For the widget tests.
  QPushButton* scanButton() const { return m_scan; }
  QPushButton* recoverButton() const { return m_recover; }
  QTreeWidget* fileList() const { return m_list; }
  QComboBox* filterBox() const { return m_filter; }
  QRadioButton* undeleteButton() const { return m_undelete; }
  QRadioButton* fullScanButton() const { return m_fullScan; }
  QString percentText() const;
  QString filesText() const;
  QString totalLengthText() const;
  QString readErrorsText() const;
  pelloria::RecoveryTypeMask typeMask() const { return m_mask; }

 private:
  void OnToolMessage(int64_t value);
  void OnListRightClick(const QPoint& at);
  void ClearList();
  void FinishTask();
  void EndTask();
  void ShowFigures();
  void StartWorker(std::function<void()> body);
  void SetTicks(bool on);

  QTreeWidget* m_list = nullptr;
  QProgressBar* m_bar = nullptr;
  CTransparentStatic* m_percent = nullptr;
  CTransparentStatic* m_files = nullptr;
  CTransparentStatic* m_total = nullptr;
  CTransparentStatic* m_errors = nullptr;
  QComboBox* m_filter = nullptr;
  QRadioButton* m_fullScan = nullptr;
  QRadioButton* m_undelete = nullptr;
  QPushButton* m_recover = nullptr;
  QPushButton* m_scan = nullptr;
  QString m_strScanText;
  QString m_strRecoverText;
  QString m_strStopText;
  uint32_t m_nListKind = kFullScan;
  std::vector<uint32_t> m_comboTypeIds;
  pelloria::RecoveryTypeMask m_mask = pelloria::kAllFileTypes;
  // One record per row, in row order.
  std::vector<pelloria::RecoveredFile> m_records;
  pelloria::TaskThread m_worker;
};
