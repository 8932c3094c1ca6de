// The modal test dialog of one device: the commands its pipes allow, its
// endpoints, and a double-click on a command runs it, reporting into the log
// list (with its log file), the progress bar and the throughput histogram.
// It owns the device I/O layer and the transfer tests it runs; the bus tree
// view keeps one for its whole life and runs it again for each device.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/window_timers.h"
#include "zamble/test/device_io.h"
#include "zamble/test/pipe_selection.h"
#include "zamble/test/read_write_loop.h"
#include "zamble/test/test_sinks.h"
#include "zamble/test/transfer_tests.h"
#include "zamble/ui/endpoint0/endpoint0_command_dlg.h"
#include "zamble/ui/testdlg/bulk_rw_count_dlg.h"
#include "zamble/ui/testdlg/histogram_ctrl.h"
#include "zamble/ui/testdlg/iso_variable_dlg.h"
#include "zamble/ui/testdlg/test_command_table.h"
#include "zamble/ui/testdlg/test_log_list.h"
#include "zamble/ui/testdlg/transfer_info_dlg.h"
#include "zamble/usb/pipe_record.h"

class QFrame;
class QProgressBar;
class QTreeWidget;

class CDeviceTestDlg : public QDialog, public zamble::TestProgressSink, public zamble::TestPrompts {
  Q_OBJECT

 public:
  static constexpr int IDD = 136;
  static constexpr int kProgressId = 1059;
  static constexpr int kCommandListId = 1005;
  static constexpr int kEndpointListId = 1004;
  static constexpr int kLogListId = 1000;
  static constexpr int kHistogramFrameId = 1061;
  static constexpr int kHistogramId = 1000;
  static constexpr uint32_t kTestTimerMs = 500;
  static constexpr uint32_t kHistogramSpeedMs = 500;

  explicit CDeviceTestDlg(QWidget* parent = nullptr);
  ~CDeviceTestDlg() override;

  // The device to test: its symbolic name as the bus tree holds it and its
  // pipe records (at most 8 are taken).
  void SetDevice(const char* symbolicName, const zamble::PipeRecord* pipes, uint32_t count);
  // Opens the window, runs it until OK or Cancel and closes it again.
  int DoModal();
  // Makes the window modeless with the given parent (nothing calls it).
  bool Create(QWidget* parent);

  // Builds everything the window shows for the device set last: the enabled
  // commands, the endpoint rows, a new log file, the histogram, the pipe
  // choice and the open isochronous pipes.
  bool OnInitDialog();
  // Runs the command of the first selected row; nothing without a selection.
  void OnCommandDblClk();
  // The action of table row `index`; nothing for anything outside 0 to 23.
  void RunCommand(int index);
  // Timer 0: one isochronous transfer while a test runs.
  void OnTestTimer();
  // Closes the isochronous pipes and the log file as the window goes.
  bool DestroyWindow();

  // The bulk/interrupt tests' choice of pipes of one transfer type.
  void SelectPipes(uint32_t transferType) { selection_.SelectPipes(transferType); }
  // The read/write loop over the selected pipes with the dialog's settings
  // (no command runs it); its result code.
  int ReadWriteLoop();

  // Progress bar and parameter dialogs, for the transfer tests.
  void SetRange(int lower, int upper) override;
  void SetPos(int pos) override;
  bool AskBulkRWCount(int& count) override;
  bool AskIsoVariables(zamble::IsoVariables& variables) override;

  CTestLogList& LogList() { return *m_log; }
  QTreeWidget& CommandList() { return *m_commandList; }
  QTreeWidget& EndpointList() { return *m_endpointList; }
  QProgressBar& Progress() { return *m_progress; }
  CHistogramCtrl& Histogram() { return histogram_; }
  CBulkRWCountDlg& BulkCountDialog() { return bulkCountDlg_; }
  CIsoVariableDlg& IsoVariableDialog() { return isoVariableDlg_; }
  zamble::DeviceIo& Io() { return io_; }
  zamble::PipeSelection& Selection() { return selection_; }
  zamble::TransferTests& Tests() { return tests_; }
  const std::array<int, zamble::kTestCommandCount>& RowMap() const { return rowMap_; }
  const std::string& LogFileName() const { return logFileName_; }
  const zamble::ReadWriteLoopSettings& LoopSettings() const { return loopSettings_; }

 protected:
  void done(int result) override;

 private:
  void FillCommandList();
  void FillEndpointList();

  // Controls bound by the dialog's data exchange.
  QProgressBar* m_progress;
  QTreeWidget* m_commandList;
  QTreeWidget* m_endpointList;
  CTestLogList* m_log;
  QFrame* m_histogramFrame;

  std::string symbolicName_;
  std::vector<zamble::PipeRecord> pipes_;
  std::array<int, zamble::kTestCommandCount> rowMap_{};
  zamble::PipeSelection selection_;
  zamble::DeviceIo io_;
  // The control-request editor: kept with the dialog, opened by no command.
  CEndpoint0CommandDlg endpoint0Dlg_;
  CHistogramCtrl histogram_;
  CTransferInfoDlg transferInfo_;
  CIsoVariableDlg isoVariableDlg_;
  CBulkRWCountDlg bulkCountDlg_;
  zamble::TransferTests tests_;

  // Settings of the read/write loop; its read and write flags are those of
  // the pipe selection.
  zamble::ReadWriteLoopSettings loopSettings_;

  std::string logFileName_;
  bool windowOpen_ = false;
  plat::ui::WindowTimers timers_;
};
