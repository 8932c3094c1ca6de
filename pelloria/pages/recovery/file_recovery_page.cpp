/*
 * Runs the scan for lost files and the copying of found ones as worker tasks, and shows their
 * progress. OnScan and OnRecover claim the shared TaskStatus through StartWorker, and the worker's
 * reports come back on the UI thread to OnToolMessage, which goes by the task state to tell
 * progress from an end. Found files arrive through AddFoundFile and leave through ListedFiles, so
 * the rows and m_records are handled on the UI thread alone. OnInitDialog must come before the
 * first click, because it stores the captions by which a button knows whether it means start or
 * stop.
 */
#include "pelloria/pages/recovery/file_recovery_page.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "pelloria/pages/frame/page_common.h"
#include "pelloria/pages/frame/text_helpers.h"
#include "pelloria/pages/frame/transparent_static.h"
#include "pelloria/pages/recovery/carve_worker.h"
#include "pelloria/pages/recovery/undelete_worker.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"

using namespace pelloria;

namespace {
// Item data slot that holds the row's index into m_records.
constexpr int kRecordRole = Qt::UserRole;

// On-card names are bytes of the card's code page: shown one byte a
// character, control characters as '_'.
QString listText(const std::string& text) {
  // Latin-1 maps each byte to the code point of the same value, so bytes above 0x7F are never
  // decoded as UTF-8. Passing the size keeps a zero byte inside the name, which then turns into
  // '_'.
  QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  for (QChar& c : s) {
    if (c.unicode() < 0x20) c = QLatin1Char('_');
  }
  return s;
}
}  // namespace

CFileRecoveryPage::CFileRecoveryPage(QWidget* parent) : CToolPage(parent) {
  m_list = Place(new QTreeWidget(this), 0, 18, 345, 186);
  m_list->setColumnCount(2);
  m_list->setRootIsDecorated(false);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  m_bar = Place(new QProgressBar(this), 11, 209, 300, 9);
  m_bar->setTextVisible(false);
  // The bar counts per mille, the unit of the workers' progress reports.
  m_bar->setRange(0, 1000);
  m_percent = Place(new CTransparentStatic(this), 313, 210, 32, 8);
  m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Lowered in the stacking order so that the frames don't cover the labels, combo box and radio
  // buttons that share their area.
  Place(new QGroupBox(this), 0, 222, 124, 47)->lower();
  Place(new QGroupBox(this), 128, 222, 127, 47)->lower();
  const char* labels[] = {"Files:", "Total length:", "Read errors:"};
  // Addresses of the members, so the loop below can store each new value label in its field.
  CTransparentStatic** values[] = {&m_files, &m_total, &m_errors};
  for (int i = 0; i < 3; ++i) {
    Place(new QLabel(QString::fromLatin1(labels[i]), this), 11, 232 + 11 * i, 52, 8);
    *values[i] = Place(new CTransparentStatic(this), 65, 232 + 11 * i, 55, 8);
  }
  Place(new QLabel(QStringLiteral("Format"), this), 139, 236, 50, 8);
  m_filter = Place(new QComboBox(this), 139, 246, 105, 14);
  m_fullScan = Place(new QRadioButton(QStringLiteral("Full scan"), this), 139, 222, 50, 10);
  m_undelete = Place(new QRadioButton(QStringLiteral("Undelete"), this), 196, 222, 50, 10);
  for (QRadioButton* r : {m_fullScan, m_undelete}) {
    r->hide();
    r->setEnabled(false);
  }
  m_recover = Place(new QPushButton(QStringLiteral("Recover"), this), 277, 228, 50, 14);
  m_scan = Place(new QPushButton(QStringLiteral("Scan"), this), 277, 250, 50, 14);
  connect(m_scan, &QPushButton::clicked, this, [this] { OnScan(); });
  connect(m_recover, &QPushButton::clicked, this, [this] { OnRecover(); });
  connect(m_undelete, &QRadioButton::clicked, this, [this] { OnUndelete(); });
  connect(m_fullScan, &QRadioButton::clicked, this, [this] { OnFullScan(); });
  connect(m_list, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { OnListRightClick(at); });
}

// The worker's body holds a reference to this page while it copies, so the thread is joined before
// any member is destroyed.
CFileRecoveryPage::~CFileRecoveryPage() {
  m_worker.Join();
}

// Needs m_context to be set. The combo box and m_comboTypeIds are cleared and refilled together,
// because OnScan uses the row number as the index into the ids.
void CFileRecoveryPage::OnInitDialog() {
  (m_context->settings->recoverType == kUndeleteScan ? m_undelete : m_fullScan)->setChecked(true);
  m_list->setHeaderLabels({LoadStringText(kIdsFileColumn), LoadStringText(kIdsLengthColumn)});
  m_list->setColumnWidth(0, 300);
  m_list->setColumnWidth(1, 150);
  m_list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  for (CTransparentStatic* v : {m_percent, m_files, m_total, m_errors}) v->SetBold(true);
  // OnScan and OnRecover compare the live captions with these copies. Were they still empty, the
  // first click would be taken for a stop request.
  m_strScanText = m_scan->text();
  m_strRecoverText = m_recover->text();
  m_strStopText = LoadStringText(kIdsStop);
  m_scan->setEnabled(m_context->task->deviceCount > 0);
  m_recover->setEnabled(false);
  m_filter->clear();
  m_comboTypeIds.clear();
  for (const FileTypeEntry& e : kFileTypeTable) {
    // The entry of id 0 closes the table and gets no row: 19 types are added, then the row for all
    // formats.
    if (e.id == kTypeNone) break;
    m_filter->addItem(QString::fromStdString(plat::Format("%s - %s", e.extension, e.description)));
    m_comboTypeIds.push_back(e.id);
  }
  m_filter->addItem(LoadStringText(kIdsAllFormats));
  // Keeps the ids as long as the combo box. OnScan tests for the last row first, so this value is
  // never used as a shift count.
  m_comboTypeIds.push_back(static_cast<uint32_t>(-1));
  m_filter->setCurrentIndex(m_filter->count() - 1);
}

// Recover goes off here whatever the list holds; it comes back when a task ends with rows in the
// list.
void CFileRecoveryPage::UpdateCardControls() {
  // A task keeps its buttons; the poll does not run meanwhile anyway.
  if (m_context->task->busy) return;
  m_scan->setEnabled(HasUsableCard(*m_context));
  m_recover->setEnabled(false);
}

void CFileRecoveryPage::EnableRecover() {
  m_recover->setEnabled(m_list->topLevelItemCount() > 0);
}

void CFileRecoveryPage::OnUndelete() {
  m_context->settings->recoverType = kUndeleteScan;
}
void CFileRecoveryPage::OnFullScan() {
  m_context->settings->recoverType = kFullScan;
}

QString CFileRecoveryPage::percentText() const {
  return m_percent->text();
}
QString CFileRecoveryPage::filesText() const {
  return m_files->text();
}
QString CFileRecoveryPage::totalLengthText() const {
  return m_total->text();
}
QString CFileRecoveryPage::readErrorsText() const {
  return m_errors->text();
}

// Rows refer to records by index, so both are emptied together.
void CFileRecoveryPage::ClearList() {
  m_list->clear();
  m_records.clear();
}

// Marks the task as taken and puts the page in place before the thread starts, since the worker
// sends its reports through task.page. If the thread can't start, the error report is handled
// right here, which also gives the buttons back and clears busy.
void CFileRecoveryPage::StartWorker(std::function<void()> body) {
  TaskStatus& task = *m_context->task;
  task.page = this;
  task.recoveryList = this;
  task.chartDrawn = false;
  task.SetState(kStarting);
  task.busy = true;
  if (!m_worker.Start(std::move(body))) {
    task.SetState(kIoError);
    OnToolMessage(kIdsReadError);
  }
}

void CFileRecoveryPage::OnScan() {
  TaskStatus& task = *m_context->task;
  // Any caption but the stored one means that this button now reads as Stop. The click only asks
  // for the stop; the caption stays until the worker's last report reaches FinishTask.
  if (m_scan->text() != m_strScanText) {
    task.RequestStop();
    return;
  }
  // One task at a time, also while another page's task ends.
  if (task.busy || !HasUsableCard(*m_context)) return;
  // Follows the checks above, so a refused click leaves the old list and figures alone. The
  // results are reset before the worker exists, so the two never write them at once.
  ClearList();
  m_context->device->recovery = RecoveryResults{};
  if (task.controls) task.controls->DisableTaskControls();
  m_recover->setEnabled(false);
  m_scan->setText(m_strStopText);
  int row = m_filter->currentIndex();
  // Turns the row into a set with one bit per type id. The JPG row is row 4 with id 1, which gives
  // the mask 1 << 1 = 2; no selection or the last row gives every type.
  m_mask = row < 0 || row == m_filter->count() - 1
               ? kAllFileTypes
               : RecoveryTypeMask{1} << m_comboTypeIds[static_cast<size_t>(row)];
  // The lambdas take copies, so the worker doesn't read page members for them.
  ToolContext* ctx = m_context;
  RecoveryTypeMask mask = m_mask;
  if (m_context->settings->recoverType == kUndeleteScan) {
    StartWorker([ctx] { UndeleteScanThreadProc(*ctx); });
  } else {
    StartWorker([ctx, mask] { FullScanThreadProc(*ctx, mask); });
  }
}

void CFileRecoveryPage::OnRecover() {
  TaskStatus& task = *m_context->task;
  if (m_recover->text() != m_strRecoverText) {
    task.RequestStop();
    return;
  }
  if (task.busy || !HasUsableCard(*m_context)) return;
  if (task.controls) task.controls->DisableTaskControls();
  m_scan->setEnabled(false);
  m_recover->setText(m_strStopText);
  ToolContext* ctx = m_context;
  // The two scans fill the record fields differently (startSector is a directory sector for one
  // and the file's first sector for the other), so the worker is chosen by the kind noted for the
  // list, not by the current setting.
  if (m_nListKind == kUndeleteScan) {
    StartWorker([ctx, this] { RecoverUndeletedThreadProc(*ctx, *this); });
  } else {
    StartWorker([ctx, this] { RecoverCarvedThreadProc(*ctx, *this); });
  }
}

void CFileRecoveryPage::SendTaskMessage(int, int64_t value) {
  CallOnUiThread(this, [this, value] { OnToolMessage(value); });
}

// Capturing the arguments by reference relies on the call returning only after the row has been
// added.
void CFileRecoveryPage::AddFoundFile(const std::string& text, const RecoveredFile& record) {
  CallOnUiThread(this, [this, &text, &record] {
    auto* item = new QTreeWidgetItem(m_list);
    item->setText(0, listText(text));
    item->setText(1, QString::number(record.length));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    // The size before push_back is the index the new record is about to get.
    item->setData(0, kRecordRole, static_cast<qulonglong>(m_records.size()));
    m_records.push_back(record);
  });
}

// Ticks live in the check boxes, not in m_records: each copy handed out gets the state of its row
// at this moment.
std::vector<RecoveredFile> CFileRecoveryPage::ListedFiles() {
  std::vector<RecoveredFile> files;
  CallOnUiThread(this, [this, &files] {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = m_list->topLevelItem(i);
      size_t index = item->data(0, kRecordRole).toULongLong();
      if (index >= m_records.size()) continue;
      files.push_back(m_records[index]);
      files.back().ticked = item->checkState(0) == Qt::Checked;
    }
  });
  return files;
}

// On cancel the result is false and *folder keeps its old value.
bool CFileRecoveryPage::ChooseFolder(std::string* folder) {
  QString chosen;
  CallOnUiThread(this, [this, &chosen] { chosen = BrowseForFolder(this); });
  if (chosen.isEmpty()) return false;
  *folder = chosen.toStdString();
  return true;
}

void CFileRecoveryPage::ShowFigures() {
  const RecoveryResults& r = m_context->device->recovery;
  m_files->SetText(QString::number(r.filesFound));
  m_total->SetText(QString::fromStdString(FormatSizeText(static_cast<int64_t>(r.totalLength))));
  m_errors->SetText(QString::number(r.recoveryReadErrors));
}

// Runs on the UI thread, and the task state decides what `value` means: per mille while running, a
// string id after an error. Reports in a state not listed, such as kStarting, change nothing.
void CFileRecoveryPage::OnToolMessage(int64_t value) {
  TaskStatus& task = *m_context->task;
  switch (task.State()) {
    case kRunning:
      // A value of 437 shows as "43.7 %" and puts the bar at 437 of 1000.
      m_percent->SetText(QString::fromStdString(plat::Format("%.1f %%", value / 10.0)));
      m_bar->setValue(static_cast<int>(value));
      ShowFigures();
      break;
    case kStopRequested:
      // Only the worker's last report ends the task.
      if (value == kRecoveryLastReport) EndTask();
      break;
    case kFinished:
      m_percent->SetText(QStringLiteral("100 %"));
      m_bar->setValue(1000);
      ShowFigures();
      EndTask();
      break;
    case kIoError:
      ShowFigures();
      // The task is closed before the message box opens, so busy is already cleared while the box
      // waits for the user.
      EndTask();
      plat::MessageBox(plat::LoadString(static_cast<unsigned>(value)), m_context->appTitle,
                       plat::kMbIconError);
      break;
    default:
      break;
  }
}

void CFileRecoveryPage::EndTask() {
  EnableRecover();
  m_nListKind = m_context->settings->recoverType;
  FinishTask();
}

// Undoes what OnScan or OnRecover and StartWorker set up: both captions, the other task controls,
// the list pointer and busy. Until busy is cleared, OnScan and OnRecover refuse to start a task.
void CFileRecoveryPage::FinishTask() {
  TaskStatus& task = *m_context->task;
  if (task.controls) task.controls->EnableTaskControls();
  m_scan->setText(m_strScanText);
  m_recover->setText(m_strRecoverText);
  m_scan->setEnabled(true);
  task.recoveryList = nullptr;
  task.busy = false;
}

void CFileRecoveryPage::SetTicks(bool on) {
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    m_list->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
}

void CFileRecoveryPage::OnSelectAll() {
  SetTicks(true);
}
void CFileRecoveryPage::OnSelectNone() {
  SetTicks(false);
}

// The list reports the click in viewport coordinates, hence the mapping through viewport() and not
// through the list itself. The menu may live on the stack because exec returns only once it has
// closed.
void CFileRecoveryPage::OnListRightClick(const QPoint& at) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("Select all"), this, [this] { OnSelectAll(); });
  menu.addAction(QStringLiteral("Select none"), this, [this] { OnSelectNone(); });
  menu.exec(m_list->viewport()->mapToGlobal(at));
}
