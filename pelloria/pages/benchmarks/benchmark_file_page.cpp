/*
 * Runs the file benchmark from one button and turns the worker's reports into bars. Start resets
 * the old results, locks the other controls and launches the thread; the worker's messages are
 * passed to the UI thread and handled there by task state. Each ending goes through
 * FinishFileBench, which gives the controls back and clears busy. The button's text doubles as the
 * page's running flag.
 */
#include "pelloria/pages/benchmarks/benchmark_file_page.h"

#include <QPushButton>

#include "pelloria/pages/benchmarks/file_benchmark_worker.h"
#include "pelloria/pages/benchmarks/file_speed_chart.h"
#include "pelloria/pages/frame/page_common.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"

using namespace pelloria;

CBenchmarkFile::CBenchmarkFile(QWidget* parent) : CToolPage(parent) {
  m_chart = Place(new CFileSpeedChart(this), 0, 19, 345, 227);
  m_start = Place(new QPushButton(LoadStringText(kIdsStart), this), 277, 250, 50, 14);
  connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
}

CBenchmarkFile::~CBenchmarkFile() {
  // The worker reports through task.page, which points at this page, so the thread must end before
  // the page does.
  m_worker.Join();
}

void CBenchmarkFile::OnInitDialog() {
  m_chart->SetContext(m_context);
  m_start->setEnabled(m_context->task->deviceCount > 0);
}

void CBenchmarkFile::UpdateCardControls() {
  bool usable = HasUsableCard(*m_context);
  m_start->setEnabled(usable);
  // A test file the card took with it when it was pulled goes now.
  if (usable && !m_context->task->busy) RemoveLeftoverTestFile(*m_context->device);
}

void CBenchmarkFile::OnStart() {
  TaskStatus& task = *m_context->task;
  // Any text but Start means the button currently serves as Stop.
  if (m_start->text() != LoadStringText(kIdsStart)) {
    // An outcome the worker has already set stays.
    task.RequestStop();
    return;
  }
  // One task at a time, also while another page's task ends.
  if (task.busy || !HasUsableCard(*m_context)) return;
  RemoveLeftoverTestFile(*m_context->device);
  ResetFileBench();
  if (task.controls) task.controls->DisableTaskControls();
  m_start->setText(LoadStringText(kIdsStop));
  StartFileBenchThread();
}

void CBenchmarkFile::ResetFileBench() {
  FileBenchResults& f = m_context->device->fileBench;
  // Clears both speeds of each entry, so no value of an earlier run stays.
  for (int i = 0; i < kFileBenchEntries; ++i) f.fileReadSpeeds[i] = f.fileWriteSpeeds[i] = -1;
  m_chart->Reset();
}

void CBenchmarkFile::FinishFileBench() {
  TaskStatus& task = *m_context->task;
  if (task.controls) task.controls->EnableTaskControls();
  m_start->setText(LoadStringText(kIdsStart));
  plat::FlushFileBuffers(m_context->device->volume);
  // Cleared last, so a new task cannot begin before the volume is flushed.
  task.busy = false;
}

void CBenchmarkFile::StartFileBenchThread() {
  TaskStatus& task = *m_context->task;
  task.page = this;
  task.chartDrawn = false;
  task.SetState(kStarting);
  // State and busy are set before the thread exists, so they cannot overwrite something the worker
  // has set.
  task.busy = true;
  ToolContext* ctx = m_context;
  if (!m_worker.Start([ctx] { FileBenchmarkThreadProc(*ctx); })) {
    task.SetState(kIoError);
    // Without a thread no report will come, so the page handles the error itself; otherwise busy
    // and the Stop text would remain.
    OnToolMessage(0);
  }
}

void CBenchmarkFile::SendTaskMessage(int, int64_t value) {
  CallOnUiThread(this, [this, value] { OnToolMessage(value); });
}

void CBenchmarkFile::OnToolMessage(int64_t value) {
  TaskStatus& task = *m_context->task;
  switch (task.State()) {
    case kRunning:
      // The low byte is the bar's index, and the size of the whole value tells a read from a
      // write.
      m_chart->AddBar(static_cast<int>(value & 0xFF), value >= kFileBenchReadReport
                                                          ? CFileSpeedChart::kReadBar
                                                          : CFileSpeedChart::kWriteBar);
      if (task.chartDrawn) {
        task.chartDrawn = false;
        update();
        m_chart->update();
      }
      break;
    case kStopRequested:
      // Only the worker's last report ends the task; a speed report sent
      // before the stop changes nothing.
      if (value == kFileBenchLastReport) FinishFileBench();
      break;
    case kFinished:
      FinishFileBench();
      break;
    case kIoError: {
      // Finishes before the message box, so the controls do not wait for the user to close it.
      FinishFileBench();
      unsigned text = value == kFileBenchNoFileSystem ? kIdsNoFileSystem
                      : value == kFileBenchNoFreeName ? kIdsNoFreeTestFile
                                                      : kIdsIoError;
      plat::MessageBox(plat::LoadString(text), m_context->appTitle, plat::kMbIconError);
      break;
    }
    default:
      break;
  }
}
