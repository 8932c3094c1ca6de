/*
 * Lets the user choose a read pass, a write pass or both, runs them on a worker thread and shows
 * the speeds as curves and figures. The worker leaves its speeds in the device's bench results and
 * sends only a short code; OnToolMessage, on the UI thread, picks the matching pass and reads the
 * numbers from there. The choice lives in settings->testType and is copied into the results at the
 * start, so reports are judged by what the run began with. Endings go through FinishBench, which
 * frees the task.
 */
#include "pelloria/pages/benchmarks/benchmark_raw_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include "pelloria/pages/benchmarks/raw_benchmark_worker.h"
#include "pelloria/pages/benchmarks/speed_chart.h"
#include "pelloria/pages/frame/page_common.h"
#include "pelloria/pages/frame/transparent_static.h"
#include "pelloria/pages/frame/write_warning_dlg.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"

using namespace pelloria;

CBenchmarkRaw::CBenchmarkRaw(QWidget* parent) : CToolPage(parent) {
  m_chart = Place(new CSpeedChart(this), 0, 19, 345, 201);
  Place(new QGroupBox(QStringLiteral("Read Speed"), this), 0, 221, 127, 47);
  Place(new QGroupBox(QStringLiteral("Write Speed"), this), 129, 221, 127, 47);
  Place(new QGroupBox(this), 258, 221, 87, 47);
  // The X fields hold five digits ("34813 X") beside their labels.
  BuildFigures(m_figures[0], 5, 41, 76, 48);
  BuildFigures(m_figures[1], 134, 170, 205, 48);
  m_read = Place(new QCheckBox(QStringLiteral("Read"), this), 276, 228, 33, 10);
  m_write = Place(new QCheckBox(QStringLiteral("Write"), this), 276, 239, 33, 10);
  m_start = Place(new QPushButton(LoadStringText(kIdsStart), this), 277, 250, 50, 14);
  connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(m_read, &QCheckBox::clicked, this, [this](bool on) { OnReadCheck(on); });
  connect(m_write, &QCheckBox::clicked, this, [this](bool on) { OnWriteCheck(on); });
}

CBenchmarkRaw::~CBenchmarkRaw() {
  // The thread must end first, because it reports to this page through task.page.
  m_worker.Join();
}

// Lays out one pass as three rows, 11 units apart from y = 232. Each column ends where the next
// begins: for the read pass the label runs from 5 to 41, the X field from 41 to 74 and the MB/s
// field from 76 to 124, inside a box 127 wide.
void CBenchmarkRaw::BuildFigures(Figures& f, int left, int xAt, int mbAt, int mbWidth) {
  const char* labels[] = {"Current:", "Minimum:", "Maximum:"};
  for (int row = 0; row < 3; ++row) {
    int y = 232 + 11 * row;
    if (row == 0) {
      // Only the first row's label is kept, since its text later changes to the average and back.
      f.label = Place(new CTransparentStatic(this), left, y, xAt - left, 8);
      f.label->SetText(QString::fromLatin1(labels[0]));
    } else {
      Place(new CTransparentStatic(this), left, y, xAt - left, 8)
          ->SetText(QString::fromLatin1(labels[row]));
    }
    f.x[row] = Place(new CTransparentStatic(this), xAt, y, mbAt - xAt - 2, 8);
    f.mb[row] = Place(new CTransparentStatic(this), mbAt, y, mbWidth, 8);
    for (CTransparentStatic* s : {f.x[row], f.mb[row]}) {
      s->SetBold(true);
      s->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
  }
}

void CBenchmarkRaw::OnInitDialog() {
  m_chart->SetContext(m_context);
  uint32_t t = m_context->settings->testType;
  // 1 stands for read, 2 for write and 3 for both. setChecked does not emit clicked, so filling
  // the boxes does not write back to the settings.
  m_write->setChecked(t == 2 || t == 3);
  m_read->setChecked(t == 1 || t == 3);
  if (m_context->task->deviceCount < 1) {
    m_start->setEnabled(false);
    m_read->setEnabled(false);
    m_write->setEnabled(false);
  } else {
    UpdateStartButton(true);
  }
}

void CBenchmarkRaw::UpdateCardControls() {
  bool usable = HasUsableCard(*m_context);
  UpdateStartButton(usable);
  m_read->setEnabled(usable && !m_context->task->busy);
  m_write->setEnabled(usable && !m_context->task->busy);
}

void CBenchmarkRaw::UpdateStartButton(bool usable) {
  // Stop stays usable while the benchmark runs; Start needs a card and at
  // least one of the two passes, or it would do nothing.
  bool running = m_start->text() != LoadStringText(kIdsStart);
  uint32_t passes = m_context->settings->testType & (kBenchReadTest | kBenchWriteTest);
  m_start->setEnabled(running || (usable && passes != 0));
}

void CBenchmarkRaw::OnReadCheck(bool on) {
  uint32_t& t = m_context->settings->testType;
  // Changes only the read bit, so the write choice in the same number survives.
  t = on ? (t | kBenchReadTest) : (t & ~kBenchReadTest);
  UpdateStartButton(HasUsableCard(*m_context));
}

void CBenchmarkRaw::OnWriteCheck(bool on) {
  uint32_t& t = m_context->settings->testType;
  t = on ? (t | kBenchWriteTest) : (t & ~kBenchWriteTest);
  UpdateStartButton(HasUsableCard(*m_context));
}

QString CBenchmarkRaw::figureText(int pass, int row, bool megabytes) const {
  const Figures& f = m_figures[pass];
  return (megabytes ? f.mb[row] : f.x[row])->text();
}

QString CBenchmarkRaw::currentLabel(int pass) const {
  return m_figures[pass].label->text();
}

void CBenchmarkRaw::OnStart() {
  TaskStatus& task = *m_context->task;
  if (m_start->text() != LoadStringText(kIdsStart)) {
    // An outcome the worker has already set stays.
    task.RequestStop();
    return;
  }
  // One task at a time, also while another page's task ends.
  if (task.busy || !HasUsableCard(*m_context) ||
      (m_context->settings->testType & (kBenchReadTest | kBenchWriteTest)) == 0) {
    return;
  }
  // Asked only when the write pass is chosen, and before the reset, so declining leaves the
  // previous curves and figures in place.
  if (m_context->settings->testType & kBenchWriteTest) {
    CWriteWarningDlg warning(this);
    if (warning.DoModal() != QDialog::Accepted) return;
  }
  ResetBench();
  m_start->setText(LoadStringText(kIdsStop));
  BeginBench();
  StartBenchThread();
}

void CBenchmarkRaw::ResetBench() {
  RawBenchResults& b = m_context->device->bench;
  b.benchSegment = 0;
  // -1 means no speed yet; ShowPoint relies on it to take the first point as both minimum and
  // maximum.
  b.readMin = b.readMax = b.writeMin = b.writeMax = -1;
  m_chart->Reset();
  for (Figures& f : m_figures) {
    for (int row = 0; row < 3; ++row) {
      f.x[row]->SetText({});
      f.mb[row]->SetText({});
    }
    // A finished run leaves "Average:" here, so the label must be set back.
    f.label->SetText(LoadStringText(kIdsCurrent));
  }
}

void CBenchmarkRaw::BeginBench() {
  TaskStatus& task = *m_context->task;
  if (task.controls) task.controls->DisableTaskControls();
  m_read->setEnabled(false);
  m_write->setEnabled(false);
}

void CBenchmarkRaw::FinishBench() {
  TaskStatus& task = *m_context->task;
  if (task.controls) task.controls->EnableTaskControls();
  m_start->setText(LoadStringText(kIdsStart));
  m_read->setEnabled(true);
  m_write->setEnabled(true);
  // After the write pass the system sees the card's new contents.
  if (m_wroteCard) ReopenCardVolume(*m_context->device);
  task.busy = false;
}

void CBenchmarkRaw::StartBenchThread() {
  TaskStatus& task = *m_context->task;
  task.page = this;
  m_context->device->bench.benchTestType = m_context->settings->testType;
  // Remembered for FinishBench, which runs after the settings may have changed.
  m_wroteCard = (m_context->settings->testType & kBenchWriteTest) != 0;
  task.chartDrawn = false;
  task.SetState(kStarting);
  task.busy = true;
  ToolContext* ctx = m_context;
  if (!m_worker.Start([ctx] { RawBenchmarkThreadProc(*ctx); })) {
    // No worker means no report, so the page takes the error path itself. That path ignores the
    // value passed.
    task.SetState(kIoError);
    OnToolMessage(kBenchReadPoint);
  }
}

void CBenchmarkRaw::SendTaskMessage(int, int64_t value) {
  CallOnUiThread(this, [this, value] { OnToolMessage(value); });
}

// 1 X is 150 KB/s, and the division drops the fraction. 3000 KB/s shows as "20 X" and, divided by
// 1024, as 2.9 MB/s.
void CBenchmarkRaw::ShowSpeed(Figures& f, int row, int32_t kbps) {
  f.x[row]->SetText(QString::fromStdString(plat::Format("%d X", kbps / 150)));
  f.mb[row]->SetText(QString::fromStdString(plat::Format("%4.1f MB/s", kbps / 1024.0)));
}

// Shows the segment that benchSegment names when the report is handled, and updates the lowest and
// highest speed of the pass.
void CBenchmarkRaw::ShowPoint(int pass) {
  RawBenchResults& b = m_context->device->bench;
  // Guards the array access below: an index outside the segments is dropped without a trace on the
  // page.
  if (b.benchSegment < 0 || b.benchSegment >= kBenchSegments) return;
  int32_t v = (pass == 0 ? b.readSpeeds : b.writeSpeeds)[b.benchSegment];
  int32_t& lo = pass == 0 ? b.readMin : b.writeMin;
  int32_t& hi = pass == 0 ? b.readMax : b.writeMax;
  m_chart->AddPoint(b.benchSegment, v,
                    pass == 0 ? CSpeedChart::kReadCurve : CSpeedChart::kWriteCurve);
  Figures& f = m_figures[pass];
  ShowSpeed(f, 0, v);
  // The test for -1 is needed because no real speed is below it. After 3000 both limits are 3000;
  // a following 1500 lowers the minimum and leaves the maximum.
  if (v < lo || lo == -1) lo = v;
  if (v > hi || hi == -1) hi = v;
  ShowSpeed(f, 1, lo);
  ShowSpeed(f, 2, hi);
}

// Acts on the state at the time of handling, not at the time of sending, so a point that arrives
// after a stop is no longer drawn.
void CBenchmarkRaw::OnToolMessage(int64_t value) {
  TaskStatus& task = *m_context->task;
  const RawBenchResults& b = m_context->device->bench;
  switch (task.State()) {
    case kRunning:
      // A point counts only if its pass belongs to this run.
      if (value == kBenchReadPoint && (b.benchTestType & kBenchReadTest)) ShowPoint(0);
      if (value == kBenchWritePoint && (b.benchTestType & kBenchWriteTest)) ShowPoint(1);
      break;
    case kStopRequested:
      // Only the worker's last report ends the task; a point report sent
      // before the stop changes nothing.
      if (value == kBenchLastReport) FinishBench();
      break;
    case kFinished:
      for (int pass = 0; pass < 2; ++pass) {
        // A pass that did not run keeps its empty fields and its "Current:" label.
        if (!(b.benchTestType & (pass == 0 ? kBenchReadTest : kBenchWriteTest))) continue;
        m_figures[pass].label->SetText(LoadStringText(kIdsAverage));
        ShowSpeed(m_figures[pass], 0, AverageOf200(pass == 0 ? b.readSpeeds : b.writeSpeeds));
      }
      FinishBench();
      break;
    case kIoError:
    case kVolumeInUse: {
      // Read before FinishBench clears busy, after which the state no longer belongs to this run
      // alone.
      bool inUse = task.State() == kVolumeInUse;
      FinishBench();
      plat::MessageBox(plat::LoadString(inUse ? kIdsVolumeInUse : kIdsIoError), m_context->appTitle,
                       plat::kMbIconError);
      break;
    }
    default:
      break;
  }
}
