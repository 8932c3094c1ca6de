// The Low-level Benchmark page: sequential read and write speed over the
// whole card in 200 segments, drawn as curves on the speed chart, with the
// current, lowest and highest speed of each pass and the average at the end.
#pragma once

#include <QString>

#include "pelloria/pages/frame/task_thread.h"
#include "pelloria/pages/frame/tool_page.h"

class CSpeedChart;
class CTransparentStatic;
class QCheckBox;
class QPushButton;

class CBenchmarkRaw : public CToolPage, public pelloria::TaskReporter {
  Q_OBJECT

 public:
  static constexpr int IDD = 129;
  explicit CBenchmarkRaw(QWidget* parent = nullptr);
  ~CBenchmarkRaw() override;

  void OnInitDialog();
  void UpdateCardControls() override;
  void OnStart();
  void OnReadCheck(bool on);
  void OnWriteCheck(bool on);
  void SendTaskMessage(int tool, int64_t value) override;

  QPushButton* startButton() const { return m_start; }
  QCheckBox* readBox() const { return m_read; }
  QCheckBox* writeBox() const { return m_write; }
  CSpeedChart* chart() const { return m_chart; }
  // The texts of a pass (0 read, 1 write): current, minimum, maximum in X
  // and in MB/s, and its "Current:" label.
  QString figureText(int pass, int row, bool megabytes) const;
  QString currentLabel(int pass) const;
  // Shows `kbps` in row `row` of pass `pass`, as a point report does.
  void ShowSpeedForTest(int pass, int row, int32_t kbps) { ShowSpeed(m_figures[pass], row, kbps); }

 private:
  struct Figures {
    CTransparentStatic* label = nullptr;  // "Current:" / "Average:"
    CTransparentStatic* x[3] = {};        // current, minimum, maximum as "%d X"
    CTransparentStatic* mb[3] = {};       // the same as "%4.1f MB/s"
  };
  void BuildFigures(Figures& f, int left, int xAt, int mbAt, int mbWidth);
  void OnToolMessage(int64_t value);
  void ShowPoint(int pass);
  void ShowSpeed(Figures& f, int row, int32_t kbps);
  void ResetBench();
  void BeginBench();
  void FinishBench();
  void StartBenchThread();
  void UpdateStartButton(bool usable);

  CSpeedChart* m_chart = nullptr;
  Figures m_figures[2];
  QCheckBox* m_read = nullptr;
  QCheckBox* m_write = nullptr;
  QPushButton* m_start = nullptr;
  bool m_wroteCard = false;
  pelloria::TaskThread m_worker;
};
