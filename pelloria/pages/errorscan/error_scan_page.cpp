/*
 * Runs the passes of an error scan: a worker is started for each pass, its progress is shown in
 * two phase panels and a log, and the next pass follows until none is left. Chunk figures and
 * block marks cross from the worker through a mailbox, which a queued TakeProgress empties. Other
 * reports reach OnToolMessage on the interface thread, where the task state and the value together
 * choose between figures, a phase summary, the next pass and the end. StartPass prepares the
 * shared state before the worker starts, and FinishScan gives the controls back.
 */
#include "pelloria/pages/errorscan/error_scan_page.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include "pelloria/device/card_timing.h"
#include "pelloria/pages/errorscan/block_map.h"
#include "pelloria/pages/frame/page_common.h"
#include "pelloria/pages/frame/transparent_static.h"
#include "pelloria/pages/frame/write_warning_dlg.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"

using namespace pelloria;

namespace {
// Log images: information, warning, error; 3 is past the end: no icon.
constexpr int kLogInfo = 0;
constexpr int kLogError = 2;
constexpr int kLogPlain = 3;
}  // namespace

CErrorScanPage::CErrorScanPage(QWidget* parent) : CToolPage(parent) {
  BuildPhase(m_write, 19, "Write", "Write test", 1023);
  BuildPhase(m_read, 108, "Read", "Read test", 1037);
  m_log = Place(new QTreeWidget(this), 0, 200, 345, 44);
  m_log->setColumnCount(2);
  m_log->setHeaderHidden(true);
  m_log->setRootIsDecorated(false);
  m_log->setColumnWidth(0, 90);
  m_log->setColumnWidth(1, 320);
  Place(new QLabel(QStringLiteral("Passes:"), this), 171, 252, 30, 8);
  m_passes = Place(new QSpinBox(this), 203, 250, 64, 12);
  m_passes->setRange(1, 100000);
  m_start = Place(new QPushButton(LoadStringText(kIdsStart), this), 277, 250, 50, 14);
  connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(m_write.box, &QCheckBox::clicked, this, [this](bool on) { OnWriteTest(on); });
  connect(m_read.box, &QCheckBox::clicked, this, [this](bool on) { OnReadTest(on); });
}

CErrorScanPage::~CErrorScanPage() {
  // The worker's function holds a reference to this page, so it must have returned before the
  // page's members go.
  m_worker.Join();
}

void CErrorScanPage::BuildPhase(Phase& p, int top, const char* frame, const char* box, int) {
  Place(new QGroupBox(QString::fromLatin1(frame), this), 0, top, 345, 88);
  p.map = Place(new CBlockMap(this), 8, top + 12, 243, 68);
  p.box = Place(new QCheckBox(QString::fromLatin1(box), this), 260, top + 10, 60, 10);
  const char* labels[] = {"Errors:", "Speed:", "Position:"};
  // Addresses of the panel's members, so the loop can create each value text beside its label and
  // store it in the right field.
  CTransparentStatic** values[] = {&p.errors, &p.speed, &p.position};
  for (int i = 0; i < 3; ++i) {
    Place(new QLabel(QString::fromLatin1(labels[i]), this), 260, top + 28 + 14 * i, 36, 8);
    *values[i] = Place(new CTransparentStatic(this), 298, top + 28 + 14 * i, 47, 8);
    (*values[i])->SetBold(true);
  }
  p.bar = Place(new QProgressBar(this), 260, top + 70, 51, 9);
  p.bar->setTextVisible(false);
  p.percent = Place(new CTransparentStatic(this), 314, top + 70, 31, 8);
  p.percent->SetBold(true);
}

void CErrorScanPage::OnInitDialog() {
  m_nPasses = static_cast<int>(m_context->settings->passes);
  m_passes->setValue(m_nPasses);
  // The test type is a set of bits, so either test or both can be chosen.
  m_write.box->setChecked(m_context->settings->scanTestType & kScanWriteTest);
  m_read.box->setChecked(m_context->settings->scanTestType & kScanReadTest);
  if (m_context->task->deviceCount < 1) {
    for (QWidget* w : {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_passes),
                       static_cast<QWidget*>(m_write.box), static_cast<QWidget*>(m_read.box)}) {
      w->setEnabled(false);
    }
  }
}

void CErrorScanPage::UpdateCardControls() {
  bool usable = HasUsableCard(*m_context);
  m_start->setEnabled(usable);
  m_passes->setEnabled(usable);
  // The boxes stay locked during a task, because the log lines and the summary read the chosen
  // tests from the settings while the scan runs.
  m_write.box->setEnabled(usable && !m_context->task->busy);
  m_read.box->setEnabled(usable && !m_context->task->busy);
}

void CErrorScanPage::OnWriteTest(bool on) {
  uint32_t& t = m_context->settings->scanTestType;
  t = on ? (t | kScanWriteTest) : (t & ~kScanWriteTest);
}

void CErrorScanPage::OnReadTest(bool on) {
  uint32_t& t = m_context->settings->scanTestType;
  t = on ? (t | kScanReadTest) : (t & ~kScanReadTest);
}

bool CErrorScanPage::WriteTestChosen() const {
  return m_context->settings->scanTestType & kScanWriteTest;
}

bool CErrorScanPage::ReadTestChosen() const {
  return m_context->settings->scanTestType & kScanReadTest;
}

// m_nPassesLeft still counts the running pass: of 3 passes, 3 left means pass 1 and 1 left means
// pass 3.
uint32_t CErrorScanPage::PassNumber() const {
  return static_cast<uint32_t>(m_nPasses - m_nPassesLeft + 1);
}

QString CErrorScanPage::writeErrorsText() const {
  return m_write.errors->text();
}
QString CErrorScanPage::readErrorsText() const {
  return m_read.errors->text();
}

void CErrorScanPage::OnStart() {
  TaskStatus& task = *m_context->task;
  if (m_start->text() != LoadStringText(kIdsStart)) {
    task.SetState(kStopRequested);
    return;
  }
  // One task at a time, also while another page's task ends.
  if (task.busy || !HasUsableCard(*m_context)) return;
  // The warning is about writing, so a scan with only the read test starts without it.
  if (WriteTestChosen()) {
    CWriteWarningDlg warning(this);
    if (warning.DoModal() != QDialog::Accepted) return;
  }
  // Read once here, so a later change of the spin box does not affect the running scan.
  m_nPasses = m_passes->value();
  m_nPassesLeft = m_nPasses;
  m_context->settings->passes = static_cast<uint32_t>(m_nPasses);
  m_start->setText(LoadStringText(kIdsStop));
  m_log->clear();
  StartPass();
}

void CErrorScanPage::ResetDisplay() {
  for (Phase* p : {&m_write, &m_read}) {
    for (CTransparentStatic* t : {p->errors, p->speed, p->position, p->percent}) t->SetText({});
    p->bar->setValue(0);
    p->map->Reset();
  }
}

// Runs once for each pass, from OnStart and then from the timer in OnToolMessage, so whatever a
// pass leaves behind has to be reset here.
void CErrorScanPage::StartPass() {
  TaskStatus& task = *m_context->task;
  CardDevice& card = *m_context->device;
  ResetDisplay();
  if (task.controls) task.controls->DisableTaskControls();
  m_write.box->setEnabled(false);
  m_read.box->setEnabled(false);
  // SetRange also puts the next sector to mark back to 0, which the map's Reset does not. Without
  // it the first mark after a complete pass would begin past the last cell and colour nothing.
  m_write.map->SetRange(card.sectorCount);
  m_read.map->SetRange(card.sectorCount);
  m_nSpeedMark = 0;
  task.page = this;
  card.scan = ErrorScanResults{};
  task.SetState(kStarting);
  task.chartDrawn = false;
  task.busy = true;
  // With both tests chosen the pass opens with the write test; PhaseSummary logs the read test's
  // header later.
  AddLogLine(QString::fromStdString(
                 PassHeader(plat::LoadString(kIdsPass), PassNumber(),
                            plat::LoadString(WriteTestChosen() ? kIdsWriteTest : kIdsReadTest))),
             kLogInfo);
  InitTiming();
  StartTiming();
  m_dwPhaseStart = plat::GetTickCount64();
  ToolContext* ctx = m_context;
  // After a failed start no worker will report, so the page handles a last report itself; the
  // IoError state brings up the message and FinishScan.
  if (!m_worker.Start([ctx, this] { ErrorScanThreadProc(*ctx, *this); })) {
    task.SetState(kIoError);
    OnToolMessage(kScanLastReport);
  }
}

void CErrorScanPage::SendTaskMessage(int, int64_t value) {
  const TaskStatus& task = *m_context->task;
  // The state is checked because the same chunk codes, sent in the Finished state, mean the end of
  // a phase; those must go on to OnToolMessage for the summary.
  if ((value == kScanWriteChunk || value == kScanReadChunk) && task.State() == kRunning &&
      QThread::currentThread() != thread()) {
    // The worker's own figures, read on its thread; the window shows the
    // newest when it gets to them.
    const ErrorScanResults& scan = m_context->device->scan;
    bool write = value == kScanWriteChunk;
    AskForTake(m_mailbox.PostFigures(write ? 0 : 1, scan.scanSector,
                                     write ? scan.writeErrors : scan.readErrors));
    return;
  }
  CallOnUiThread(this, [this, value] {
    // Emptied first, so that marks and figures posted before this report are shown before it;
    // figures shown late could replace the summary's 100 %.
    TakeProgress();
    OnToolMessage(value);
  });
}

// Leaves the mark in the mailbox and does not touch the map, whose cells and image are marked in
// TakeProgress alone.
void CErrorScanPage::MarkBlocks(int map, uint32_t lastSector, CellState result) {
  AskForTake(m_mailbox.PostMark(map, lastSector, result));
}

// `ask` is the mailbox's answer to a post. The queued call returns at once and runs later in the
// page's own event loop, so the caller does not wait for any drawing.
void CErrorScanPage::AskForTake(bool ask) {
  if (ask)
    QMetaObject::invokeMethod(
        this, [this] { TakeProgress(); }, Qt::QueuedConnection);
}

void CErrorScanPage::TakeProgress() {
  ScanProgressMailbox::Contents c = m_mailbox.Take();
  // The order of the marks matters: each one carries only its last sector and begins where the
  // mark before it ended.
  for (const ScanProgressMailbox::Mark& m : c.marks) {
    (m.map == kScanWriteMap ? m_write : m_read).map->MarkRange(m.lastSector, m.result);
  }
  for (int phase = 0; phase < 2; ++phase) {
    const ScanProgressMailbox::Figures& f = c.phases[phase];
    if (f.waiting) ShowFigures(phase == 0 ? m_write : m_read, phase == 0, f.sector, f.failed);
  }
}

void CErrorScanPage::ShowSpeed(Phase& p, uint32_t sector) {
  bool restart = false;
  // Works on the interval since the speed mark. When a restart is asked for, the stopwatch begins
  // a new interval; when no text comes back, the last speed stays on show.
  auto text = ScanSpeedText(sector, m_nSpeedMark, ElapsedSeconds(), &restart);
  if (restart) StartTiming();
  if (text) p.speed->SetText(QString::fromStdString(*text));
}

void CErrorScanPage::ShowFigures(Phase& p, bool writePhase, uint32_t sector,
                                 uint32_t failedChunks) {
  ShowSpeed(p, sector);
  ScanPhaseTexts t;
  const CardDevice& card = *m_context->device;
  UpdateScanPhaseTexts(writePhase, sector, card.sectorCount, failedChunks, t);
  p.position->SetText(QString::fromStdString(t.position));
  p.percent->SetText(QString::fromStdString(t.percentText));
  p.bar->setValue(t.percent);
  p.errors->SetText(QString::fromStdString(t.errors));
}

void CErrorScanPage::PhaseSummary(bool writePhase) {
  const CardDevice& card = *m_context->device;
  Phase& p = writePhase ? m_write : m_read;
  // OnToolMessage moves the phase start only after this summary returns, so the difference covers
  // just the phase that ended.
  uint64_t elapsed = plat::GetTickCount64() - m_dwPhaseStart;
  p.percent->SetText(QStringLiteral("100 %"));
  p.bar->setValue(100);
  uint32_t errors = writePhase ? card.scan.writeErrors : card.scan.readErrors;
  AddLogLine(QString::fromStdString(CountLine(
                 plat::LoadString(writePhase ? kIdsWriteErrors : kIdsReadErrors), errors)),
             errors > 0 ? kLogError : kLogPlain);
  // The verify count belongs to a read test combined with the write test; a scan that only reads
  // leaves the line out.
  if (!writePhase && WriteTestChosen()) {
    AddLogLine(QString::fromStdString(
                   CountLine(plat::LoadString(kIdsVerifyErrors), card.scan.verifyErrors)),
               card.scan.verifyErrors > 0 ? kLogError : kLogPlain);
  }
  AddLogLine(QString::fromStdString(AverageSpeedLine(
                 plat::LoadString(writePhase ? kIdsAverageWriteSpeed : kIdsAverageReadSpeed),
                 card.sectorCount, elapsed)),
             kLogPlain);
  AddLogLine(QString::fromStdString(ElapsedLine(plat::LoadString(kIdsElapsedTime), elapsed)),
             kLogPlain);
  // The read phase follows within the same pass, without another StartPass, so its header is
  // logged and its speed mark cleared here.
  if (writePhase && ReadTestChosen()) {
    AddLogLine(QString::fromStdString(PassHeader(plat::LoadString(kIdsPass), PassNumber(),
                                                 plat::LoadString(kIdsReadTest))),
               kLogInfo);
    m_nSpeedMark = 0;
  }
}

void CErrorScanPage::OnToolMessage(int64_t value) {
  TaskStatus& task = *m_context->task;
  const CardDevice& card = *m_context->device;
  switch (task.State()) {
    case kRunning:
      if (value == kScanWriteChunk) {
        ShowFigures(m_write, true, card.scan.scanSector, card.scan.writeErrors);
      }
      if (value == kScanReadChunk) {
        ShowFigures(m_read, false, card.scan.scanSector, card.scan.readErrors);
      }
      break;
    case kFinished:
      if (value == kScanWriteChunk || value == kScanReadChunk) {
        PhaseSummary(value == kScanWriteChunk);
      } else if (value == kScanPassDone) {
        // Counts down on the report that ends a pass: with 3 passes it gives 2, 1 and 0, and the
        // scan finishes at 0.
        if (--m_nPassesLeft > 0) {
          // The next pass starts once this worker has returned from its
          // report.
          QTimer::singleShot(0, this, [this] {
            // Stop may have been pressed between the report and this call. No worker is running
            // then to answer the request, so the scan is ended here.
            if (m_context->task->IsStopRequested()) {
              FinishScan();
            } else {
              StartPass();
            }
          });
        } else {
          FinishScan();
        }
      }
      // Starts the clock of the phase that follows; for a new pass StartPass sets it again.
      m_dwPhaseStart = plat::GetTickCount64();
      break;
    case kStopRequested:
      // Chunk reports still on their way are ignored. A stop can also come after the worker's last
      // look for one, and then the pass ends with its normal report, so both codes finish the
      // scan.
      if (value == kScanLastReport || value == kScanPassDone) FinishScan();
      break;
    case kIoError:
      plat::MessageBox(plat::LoadString(kIdsIoError), m_context->appTitle, plat::kMbIconError);
      FinishScan();
      break;
    case kVolumeInUse:
      plat::MessageBox(plat::LoadString(kIdsVolumeInUse), m_context->appTitle, plat::kMbIconError);
      FinishScan();
      break;
    default:
      break;
  }
}

// Shared end of a scan, whether done, stopped or failed. The busy flag is cleared last, after the
// volume has been reopened.
void CErrorScanPage::FinishScan() {
  TaskStatus& task = *m_context->task;
  if (task.controls) task.controls->EnableTaskControls();
  m_start->setText(LoadStringText(kIdsStart));
  m_write.box->setEnabled(true);
  m_read.box->setEnabled(true);
  ReopenCardVolume(*m_context->device);
  task.busy = false;
}

void CErrorScanPage::AddLogLine(const QString& text, int image) {
  // Passing the tree as parent appends the item and makes the tree its owner, so clearing the log
  // deletes it.
  auto* item = new QTreeWidgetItem(m_log);
  plat::LocalTime t = plat::GetLocalTime();
  item->setText(
      0, QString::fromStdString(plat::Format("[%02d:%02d:%02d]", t.hour, t.minute, t.second)));
  item->setText(1, text);
  // Icon numbers do not follow the image order: image 1 is 154 and image 2 is 153.
  static const int kIcons[] = {152, 154, 153};
  if (image >= 0 && image < 3) {
    item->setIcon(0, PelloriaIcon(kIcons[image]));
  }
  m_log->scrollToItem(item);
}
