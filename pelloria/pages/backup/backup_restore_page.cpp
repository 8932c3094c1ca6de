/*
 * Drives backup and restore of a card from one page, with one worker thread for both. A click goes
 * to Start, which marks the shared task status busy and launches the worker with this page as its
 * reporter and file chooser. Reports come back through SendTaskMessage to OnTaskMessage on the UI
 * thread, which acts on the state in the task status and updates the figures. Finish, stop and
 * failure all end in EndTask, which frees the controls for the next task.
 */
#include "pelloria/pages/backup/backup_restore_page.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "pelloria/pages/frame/page_common.h"
#include "pelloria/pages/frame/transparent_static.h"
#include "pelloria/pages/frame/write_warning_dlg.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/clock.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"

using namespace pelloria;

namespace {
// These captions also serve as state: Start compares a button's text with them to tell a start
// from a stop.
const QString kBackupText = QStringLiteral("Backup");
const QString kRestoreText = QStringLiteral("Restore");
const QString kFilter = QStringLiteral("FMT backup files (*.fmt)");

// The chosen name with the default extension when it has none.
std::string withExtension(const QString& name) {
  QString n = name;
  // "card" becomes "card.fmt", while "card.img" keeps its own extension.
  if (QFileInfo(n).suffix().isEmpty()) n += QStringLiteral(".fmt");
  return n.toStdString();
}
}  // namespace

CBackupRestorePage::CBackupRestorePage(QWidget* parent) : CToolPage(parent) {
  BuildGroup(m_groups[0], 22, "Create backup");
  BuildGroup(m_groups[1], 146, "Restore backup");
  m_backup = Place(new QPushButton(kBackupText, this), 277, 122, 50, 14);
  m_restore = Place(new QPushButton(kRestoreText, this), 277, 246, 50, 14);
  connect(m_backup, &QPushButton::clicked, this, [this] { OnBackup(); });
  connect(m_restore, &QPushButton::clicked, this, [this] { OnRestore(); });
}

CBackupRestorePage::~CBackupRestorePage() {
  // The worker's function holds a pointer to this page, so the page must not go before the thread
  // has ended.
  m_worker.Join();
}

// Lays out one group; all positions follow from top. With top 22 the rows stand at 41, 56 and 71
// and the bar at 100.
void CBackupRestorePage::BuildGroup(Group& g, int top, const char* title) {
  Place(new QGroupBox(QString::fromLatin1(title), this), 0, top, 345, 122);
  int y = top + 19;
  const char* labels[] = {"Elapsed:", "Remaining:", "Speed:"};
  for (int i = 0; i < 3; ++i) {
    Place(new QLabel(QString::fromLatin1(labels[i]), this), 12, y + 15 * i, 50, 8);
  }
  Place(new QLabel(QStringLiteral("Position:"), this), 187, y, 50, 8);
  auto value = [this](int x, int vy, int cx) {
    auto* v = Place(new CTransparentStatic(this), x, vy, cx, 8);
    v->SetBold(true);
    return v;
  };
  g.elapsed = value(64, y, 61);
  g.remaining = value(64, y + 15, 61);
  g.speed = value(64, y + 30, 61);
  g.position = value(239, y, 61);
  g.sector = value(239, y + 15, 90);
  g.bar = Place(new QProgressBar(this), 9, top + 78, 298, 9);
  g.bar->setTextVisible(false);
  g.percent = value(310, top + 78, 25);
}

void CBackupRestorePage::OnInitDialog() {
  // Asks only whether there are devices at all; Start tests for a usable card before it runs
  // anything.
  bool any = m_context->task->deviceCount > 0;
  m_backup->setEnabled(any);
  m_restore->setEnabled(any);
}

void CBackupRestorePage::UpdateCardControls() {
  bool usable = HasUsableCard(*m_context);
  m_backup->setEnabled(usable);
  m_restore->setEnabled(usable);
}

QString CBackupRestorePage::percentText(bool backup) const {
  return m_groups[backup ? 0 : 1].percent->text();
}

void CBackupRestorePage::OnBackup() {
  Start(true);
}
void CBackupRestorePage::OnRestore() {
  Start(false);
}

void CBackupRestorePage::Start(bool backup) {
  TaskStatus& task = *m_context->task;
  QPushButton* button = backup ? m_backup : m_restore;
  // A caption other than its own means that this button's task is running and the click is a
  // request to stop. The caption returns in EndTask, not here.
  if (button->text() != (backup ? kBackupText : kRestoreText)) {
    // An outcome the worker has already set (its last report is on its
    // way) stays, so a failure is still told.
    task.RequestStop();
    return;
  }
  // The other button, or another page, may not start a second task. A
  // worker whose task already ended on a report sent before the Stop may
  // still be finishing its chunk: joining it here would wait for a report
  // that this thread has to deliver.
  if (task.busy || m_worker.IsRunning() || !HasUsableCard(*m_context)) return;
  // Asked before anything on the page or in the task status changes, so declining leaves both as
  // they were.
  if (!backup) {
    CWriteWarningDlg warning(this);
    if (warning.DoModal() != QDialog::Accepted) return;
  }
  ResetProgressTexts();
  if (task.controls) task.controls->DisableTaskControls();
  button->setText(LoadStringText(kIdsStop));
  task.page = this;
  task.chartDrawn = false;
  // State and busy flag are set before the thread starts, so its first report already finds them,
  // and no second start slips in.
  task.SetState(kStarting);
  task.busy = true;
  ToolContext* ctx = m_context;
  // The lambda captures the context pointer, the page and the direction by value, since it
  // outlives this call.
  bool started = m_worker.Start([ctx, this, backup] {
    if (backup) {
      BackupThreadProc(*ctx, *this);
    } else {
      RestoreThreadProc(*ctx, *this);
    }
  });
  // Without a thread no report would ever arrive, so the failure is put through the normal
  // handler, which shows the error and ends the task.
  if (!started) {
    task.SetState(kIoError);
    OnTaskMessage(backup ? kToolBackup : kToolRestore, 0);
  }
}

bool CBackupRestorePage::ChooseSaveFile(const std::string& defaultName, std::string* path) {
  QString chosen;
  // The dialog has to run on the UI thread. The lambda fills a local by reference that is read
  // right below, so the call must not return before the dialog has closed.
  CallOnUiThread(this, [&] {
    chosen = QFileDialog::getSaveFileName(this, {}, QString::fromStdString(defaultName + ".fmt"),
                                          kFilter);
  });
  // A cancelled dialog gives an empty name; *path is then left alone.
  if (chosen.isEmpty()) return false;
  *path = withExtension(chosen);
  return true;
}

bool CBackupRestorePage::ChooseOpenFile(std::string* path) {
  QString chosen;
  // No extension is added here, because the name is that of a file picked for reading and must
  // stay as it is.
  CallOnUiThread(this, [&] { chosen = QFileDialog::getOpenFileName(this, {}, {}, kFilter); });
  if (chosen.isEmpty()) return false;
  *path = chosen.toStdString();
  return true;
}

void CBackupRestorePage::ResetProgressTexts() {
  // Clears both groups, so a restore does not stand next to the figures of an earlier backup.
  for (Group& g : m_groups) {
    for (CTransparentStatic* t :
         {g.elapsed, g.remaining, g.speed, g.position, g.sector, g.percent}) {
      t->SetText({});
    }
    g.bar->setValue(0);
  }
  // Update leaves speed and times in m_texts untouched between its refreshes, so a new run begins
  // with empty ones.
  m_texts = ImageProgressTexts{};
}

void CBackupRestorePage::Show(Group& g, const ImageProgressTexts& t) {
  g.position->SetText(QString::fromStdString(t.position));
  g.sector->SetText(QString::fromStdString(t.sector));
  g.percent->SetText(QString::fromStdString(t.percentText));
  g.bar->setValue(t.percent);
  g.speed->SetText(QString::fromStdString(t.speed));
  g.elapsed->SetText(QString::fromStdString(t.elapsed));
  g.remaining->SetText(QString::fromStdString(t.remaining));
}

void CBackupRestorePage::SendTaskMessage(int tool, int64_t value) {
  // Reports may come from the worker, while the widgets belong to the UI thread, so the handling
  // is moved there.
  CallOnUiThread(this, [this, tool, value] { OnTaskMessage(tool, value); });
}

void CBackupRestorePage::OnTaskMessage(int tool, int64_t value) {
  TaskStatus& task = *m_context->task;
  Group& g = m_groups[tool == kToolBackup ? 0 : 1];
  // The state at the time of handling decides, not the state when the report was sent. A progress
  // report that is handled after a stop request therefore ends the task, even if the worker is
  // still busy with its chunk.
  switch (task.State()) {
    case kStarting:
      m_progress.Start(plat::GetTickCount64());
      break;
    case kRunning:
      // While running, value is the sector reached; for an I/O error it selects the message
      // instead.
      m_progress.Update(static_cast<uint64_t>(value), m_context->device->sectorCount,
                        plat::GetTickCount64(), m_texts);
      Show(g, m_texts);
      break;
    case kStopRequested:
      EndTask();
      break;
    case kFinished:
      // Written directly because this case does not go through Update, and the last progress
      // report may have shown less.
      g.percent->SetText(QStringLiteral("100 %"));
      g.bar->setValue(100);
      EndTask();
      break;
    case kIoError:
      // The task stays busy while the message is open, since EndTask comes after it; until then no
      // other task can start.
      plat::MessageBox(
          plat::LoadString(value == kImageTargetOnCard ? kIdsBackupOnCard : kIdsIoError),
          m_context->appTitle, plat::kMbIconError);
      EndTask();
      break;
    case kSourceTooLarge:
      plat::MessageBox(plat::LoadString(kIdsSourceTooLarge), m_context->appTitle,
                       plat::kMbIconError);
      EndTask();
      break;
    case kVolumeInUse:
      plat::MessageBox(plat::LoadString(kIdsVolumeInUse), m_context->appTitle, plat::kMbIconError);
      EndTask();
      break;
  }
}

void CBackupRestorePage::EndTask() {
  TaskStatus& task = *m_context->task;
  if (task.controls) task.controls->EnableTaskControls();
  // Both captions are put back, so it need not be known which task ran.
  m_backup->setText(kBackupText);
  m_restore->setText(kRestoreText);
  // Flushes what is still buffered for the volume before the busy flag falls and another task may
  // begin.
  plat::FlushFileBuffers(m_context->device->volume);
  task.busy = false;
}
