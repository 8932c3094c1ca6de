/*
 * Builds the eraser page, starts the erase worker and turns its reports into figures, messages and
 * button states. The worker reports through SendTaskMessage, which hands the value over to the
 * interface thread; there OnToolMessage decides by the task state, and by the value for a last
 * report, what to show. One button both starts and stops, told apart by its text. A run ends in
 * FinishErase, which gives the controls back and clears the shared busy flag.
 */
#include "pelloria/pages/eraser/eraser_page.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "pelloria/pages/eraser/erase_worker.h"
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
// Indexes into m_values. ShowTexts lists its texts in this same order, so the two must change
// together.
enum { kPosMb, kPosSector, kPercent, kElapsed, kRemaining, kSpeed, kErrors };
const QString kEraseText = QStringLiteral("Erase");
}  // namespace

CEraserPage::CEraserPage(QWidget* parent) : CToolPage(parent) {
  for (int y : {27, 53, 79, 105}) {
    auto* line = Place(new QFrame(this), 11, y, 324, 1);
    line->setFrameShape(QFrame::HLine);
  }
  // Created after the lines that cross its area, so it is lowered to stay behind them.
  Place(new QGroupBox(this), 0, 67, 345, 171)->lower();
  m_quick = Place(new QRadioButton(QStringLiteral("Quick erase"), this), 14, 36, 66, 10);
  Place(new QLabel(QStringLiteral("After a quick erase, the full capacity of the card can be used "
                                  "again.\nIt may be possible to recover files from the card."),
                   this),
        83, 32, 250, 18);
  m_full = Place(new QRadioButton(QStringLiteral("Full erase"), this), 13, 89, 66, 10);
  Place(new QLabel(QStringLiteral("All data will be erased permanently.\nAfter erasing it will be "
                                  "impossible to recover any files from the card."),
                   this),
        83, 84, 250, 18);
  struct Label {
    const char* text;
    int x, y;
  } labels[] = {{"Elapsed:", 12, 116},
                {"Remaining:", 12, 127},
                {"Position:", 12, 139},
                {"Write speed:", 187, 116},
                {"Errors:", 187, 128}};
  for (const Label& l : labels)
    Place(new QLabel(QString::fromLatin1(l.text), this), l.x, l.y, 50, 8);
  struct Value {
    int index, x, y;
  } values[] = {{kElapsed, 64, 116},   {kRemaining, 64, 127}, {kPosMb, 64, 139},
                {kPosSector, 64, 150}, {kSpeed, 247, 116},    {kErrors, 247, 128},
                {kPercent, 313, 168}};
  for (const Value& v : values) {
    m_values[v.index] =
        Place(new CTransparentStatic(this), v.x, v.y, v.index == kPercent ? 30 : 80, 8);
    m_values[v.index]->SetBold(true);
  }
  m_values[kPercent]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_bar = Place(new QProgressBar(this), 11, 168, 300, 9);
  m_bar->setTextVisible(false);
  m_erase = Place(new QPushButton(kEraseText, this), 277, 250, 50, 14);
  connect(m_erase, &QPushButton::clicked, this, [this] { OnErase(); });
  connect(m_quick, &QRadioButton::clicked, this, [this] { OnQuickErase(); });
  connect(m_full, &QRadioButton::clicked, this, [this] { OnFullErase(); });
}

CEraserPage::~CEraserPage() {
  // The worker uses the context and reports to this page, so it must have ended before the page's
  // members go.
  m_worker.Join();
}

// Needs the context to be set: the settings choose the radio button, and without a device the
// controls start out disabled.
void CEraserPage::OnInitDialog() {
  (m_context->settings->eraseType == 0 ? m_quick : m_full)->setChecked(true);
  if (m_context->task->deviceCount < 1) {
    m_erase->setEnabled(false);
    m_quick->setEnabled(false);
    m_full->setEnabled(false);
  }
}

void CEraserPage::UpdateCardControls() {
  bool usable = HasUsableCard(*m_context);
  m_erase->setEnabled(usable);
  m_quick->setEnabled(usable);
  m_full->setEnabled(usable);
}

void CEraserPage::OnQuickErase() {
  m_context->settings->eraseType = 0;
}
void CEraserPage::OnFullErase() {
  m_context->settings->eraseType = 1;
}

QString CEraserPage::percentText() const {
  return m_values[kPercent]->text();
}
QString CEraserPage::errorsText() const {
  return m_values[kErrors]->text();
}

void CEraserPage::ResetFigures() {
  m_figures.Reset(plat::GetTickCount64());
  m_texts = EraseTexts{};
  m_texts.errors.assign(1, '0');
  m_bar->setValue(0);
  ShowTexts();
}

void CEraserPage::ShowTexts() {
  const std::string* texts[] = {&m_texts.position, &m_texts.sector,    &m_texts.percentText,
                                &m_texts.elapsed,  &m_texts.remaining, &m_texts.speed,
                                &m_texts.errors};
  for (int i = 0; i < 7; ++i) m_values[i]->SetText(QString::fromStdString(*texts[i]));
}

void CEraserPage::OnErase() {
  TaskStatus& task = *m_context->task;
  // Any text but Erase means a run is in progress. The button changes back only when a last report
  // reaches FinishErase.
  if (m_erase->text() != kEraseText) {
    // An outcome the worker has already set (its last report is on its
    // way) stays, so that report still ends the task.
    task.RequestStop();
    return;
  }
  // The busy flag belongs to the shared task, so a task of another page also keeps an erase from
  // starting.
  if (task.busy || !HasUsableCard(*m_context)) return;
  CWriteWarningDlg warning(this);
  if (warning.DoModal() != QDialog::Accepted) return;
  ResetFigures();
  if (task.controls) task.controls->DisableTaskControls();
  m_erase->setText(LoadStringText(kIdsStop));
  // Page, state and busy are set before the worker starts, since its reports go to task.page and
  // are judged by the state.
  task.page = this;
  task.chartDrawn = false;
  task.SetState(kStarting);
  task.busy = true;
  ToolContext* ctx = m_context;
  // After a failed start no worker will report, so the page handles a last report itself; the
  // IoError state leads it to the branch that shows the message and frees the controls.
  if (!m_worker.Start([ctx] { EraseThreadProc(*ctx); })) {
    task.SetState(kIoError);
    OnToolMessage(kEraseLastReport);
  }
}

void CEraserPage::SendTaskMessage(int, int64_t value) {
  CallOnUiThread(this, [this, value] { OnToolMessage(value); });
}

void CEraserPage::OnToolMessage(int64_t value) {
  TaskStatus& task = *m_context->task;
  CardDevice& card = *m_context->device;
  bool full = m_context->settings->eraseType == 1;
  switch (task.State()) {
    case kRunning:
      // A quick erase shows no running figures, and negative values are last-report codes, not
      // sector counts.
      if (full && value >= 0) {
        // With 2000 sectors the base is 1999, and the last running report of 1920 gives 96 %; the
        // 100 is set in the Finished branch.
        uint64_t base = card.sectorCount > 0 ? card.sectorCount - 1 : 0;
        m_figures.Update(static_cast<uint64_t>(value), base, card.eraseFailedChunks,
                         plat::GetTickCount64(), m_texts);
        m_bar->setValue(m_texts.percent);
      }
      break;
    case kStopRequested:
      plat::FlushFileBuffers(card.volume);
      // A running report that arrives after the stop request must not end the task, because the
      // worker goes on until it sends its own last report.
      if (value == kEraseLastReport) FinishErase();
      break;
    case kIoError:
    case kVolumeInUse:
      plat::FlushFileBuffers(card.volume);
      if (value == kEraseLastReport || value == kEraseAbortedReport) {
        // Chunks may have failed since the last running report, so the count is taken again from
        // the card.
        m_texts.errors = plat::Format("%u", card.eraseFailedChunks);
        FinishErase();
        std::string text;
        if (task.State() == kVolumeInUse) {
          text = plat::LoadString(kIdsVolumeInUse);
        } else if (value == kEraseAbortedReport) {
          text = plat::LoadString(kIdsIoError);
        } else {
          text = plat::Format("%s %u", plat::LoadString(kIdsEraseFailed).c_str(),
                              card.eraseFailedChunks);
        }
        ShowTexts();
        plat::MessageBox(text, m_context->appTitle, plat::kMbIconError);
        return;
      }
      break;
    case kFinished:
      ReopenCardVolume(card);
      // The worker's closing value is 0, not a position, so the final figures are set here. A
      // quick erase never showed a remaining time, so it has none to bring to zero.
      if (full) m_texts.remaining = "0:00";
      m_texts.percentText = "100 %";
      m_bar->setValue(100);
      FinishErase();
      ShowTexts();
      plat::MessageBox(plat::LoadString(kIdsEraseDone), plat::LoadString(kIdsAppTitle),
                       plat::kMbOk);
      return;
    default:
      break;
  }
  ShowTexts();
}

// Shared end of success, failure and stop. Without it the button would stay on Stop and the busy
// flag would keep the next task from starting.
void CEraserPage::FinishErase() {
  TaskStatus& task = *m_context->task;
  if (task.controls) task.controls->EnableTaskControls();
  m_erase->setText(kEraseText);
  task.busy = false;
}
