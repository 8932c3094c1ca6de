// The Error Scan page: passes of a pattern write and a read back over the
// whole card, each phase with its block map, figures and log lines.
#pragma once

#include <QString>
#include <cstdint>

#include "pelloria/pages/errorscan/error_scan_worker.h"
#include "pelloria/pages/errorscan/scan_figures.h"
#include "pelloria/pages/errorscan/scan_progress_mailbox.h"
#include "pelloria/pages/frame/task_thread.h"
#include "pelloria/pages/frame/tool_page.h"

class CBlockMap;
class CTransparentStatic;
class QCheckBox;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;

class CErrorScanPage : public CToolPage,
                       public pelloria::TaskReporter,
                       public pelloria::BlockMapSink {
  Q_OBJECT

 public:
  static constexpr int IDD = 146;
  explicit CErrorScanPage(QWidget* parent = nullptr);
  ~CErrorScanPage() override;

  // Reads the settings into the controls (after the context is set).
  void OnInitDialog();
  void UpdateCardControls() override;

  void OnStart();
  void OnWriteTest(bool on);
  void OnReadTest(bool on);

  // The worker's reports. A chunk's marks and figures are left for the
  // window without waiting for it; the reports that end a phase, a pass or
  // the task are handled on the UI thread while the worker waits, after
  // everything left before them.
  void SendTaskMessage(int tool, int64_t value) override;
  void MarkBlocks(int map, uint32_t lastSector, pelloria::CellState result) override;

  // For the widget tests.
  QPushButton* startButton() const { return m_start; }
  QCheckBox* writeBox() const { return m_write.box; }
  QCheckBox* readBox() const { return m_read.box; }
  QSpinBox* passesBox() const { return m_passes; }
  CBlockMap* writeMap() const { return m_write.map; }
  CBlockMap* readMap() const { return m_read.map; }
  QTreeWidget* logList() const { return m_log; }
  QString writeErrorsText() const;
  QString readErrorsText() const;

 private:
  struct Phase {
    CBlockMap* map = nullptr;
    QCheckBox* box = nullptr;
    CTransparentStatic* errors = nullptr;
    CTransparentStatic* speed = nullptr;
    CTransparentStatic* position = nullptr;
    CTransparentStatic* percent = nullptr;
    QProgressBar* bar = nullptr;
  };
  void BuildPhase(Phase& phase, int top, const char* frame, const char* box, int boxId);
  void OnToolMessage(int64_t value);
  void StartPass();
  void ResetDisplay();
  void FinishScan();
  void ShowFigures(Phase& phase, bool writePhase, uint32_t sector, uint32_t failedChunks);
  void ShowSpeed(Phase& phase, uint32_t sector);
  // Asks the UI thread to take what the worker left, unless it was asked.
  void AskForTake(bool ask);
  // Shows what the worker left: the marks, then each phase's newest figures.
  void TakeProgress();
  void PhaseSummary(bool writePhase);
  void AddLogLine(const QString& text, int image);
  bool WriteTestChosen() const;
  bool ReadTestChosen() const;
  uint32_t PassNumber() const;

  Phase m_write, m_read;
  pelloria::ScanProgressMailbox m_mailbox;
  QTreeWidget* m_log = nullptr;
  QSpinBox* m_passes = nullptr;
  QPushButton* m_start = nullptr;
  int m_nPasses = 1;
  int m_nPassesLeft = 0;
  uint32_t m_nSpeedMark = 0;
  uint64_t m_dwPhaseStart = 0;
  pelloria::TaskThread m_worker;
};
