// The File Benchmark page: how fast the card's file system writes and reads
// a test file of 1 to 5 MB, shown as bars.
#pragma once

#include "pelloria/pages/frame/task_thread.h"
#include "pelloria/pages/frame/tool_page.h"

class CFileSpeedChart;
class QPushButton;

class CBenchmarkFile : public CToolPage, public pelloria::TaskReporter {
  Q_OBJECT

 public:
  static constexpr int IDD = 135;
  explicit CBenchmarkFile(QWidget* parent = nullptr);
  ~CBenchmarkFile() override;

  void OnInitDialog();
  void UpdateCardControls() override;
  void OnStart();
  void SendTaskMessage(int tool, int64_t value) override;

  QPushButton* startButton() const { return m_start; }
  CFileSpeedChart* chart() const { return m_chart; }

 private:
  void OnToolMessage(int64_t value);
  void ResetFileBench();
  void FinishFileBench();
  void StartFileBenchThread();

  CFileSpeedChart* m_chart = nullptr;
  QPushButton* m_start = nullptr;
  pelloria::TaskThread m_worker;
};
