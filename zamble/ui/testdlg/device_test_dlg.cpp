/*
 * Runs the tests of one USB device from a window and shows their log, progress and throughput.
 * OnInitDialog prepares everything for the device last given to SetDevice, so that call comes
 * before each opening. A double-clicked row goes through rowMap_ to RunCommand, which uses io_ for
 * single requests and tests_ for transfer tests. Isochronous tests are only started there and
 * advance on the timer. tests_ shares selection_ and histogram_ with the dialog and calls back
 * into it for progress and parameters. DestroyWindow undoes an opening once, whether the dialog is
 * closed or destroyed.
 */
#include "zamble/ui/testdlg/device_test_dlg.h"

#include <QFrame>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "platform/base/clock.h"
#include "platform/base/message_box.h"
#include "platform/ui/dialog_units.h"
#include "zamble/ui/frame/expected_device_profile.h"
#include "zamble/ui/frame/zamble_profile.h"
#include "zamble/ui/testdlg/log_destination.h"
#include "zamble/ui/testdlg/test_log_text.h"

namespace {

constexpr unsigned kTestTimer = 0;
constexpr uint32_t kIsochronous = 1;
constexpr const char kCaption[] = "USD device ";

QTreeWidget* MakeReportList(QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setAllColumnsShowFocus(true);
  list->header()->setStretchLastSection(false);
  return list;
}

// Adding 3 and clearing the two low bits gives the next multiple of 4: 1 becomes 4, 4 stays 4 and
// 5 becomes 8.
uint32_t RoundUpTo4(uint32_t n) {
  return (n + 3u) & ~3u;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here. m_log has
// to stay declared before io_, and io_, selection_ and histogram_ before tests_, because the later
// ones are handed references to the earlier ones.
CDeviceTestDlg::CDeviceTestDlg(QWidget* parent)
    : QDialog(parent),
      m_progress(new QProgressBar(this)),
      m_commandList(MakeReportList(this)),
      m_endpointList(MakeReportList(this)),
      m_log(new CTestLogList({}, this)),
      m_histogramFrame(new QFrame(this)),
      io_(*m_log),
      transferInfo_(this),
      isoVariableDlg_(this),
      bulkCountDlg_(this),
      tests_(io_, selection_, *this, histogram_, *this),
      timers_(this, [this](unsigned) { OnTestTimer(); }) {
  setWindowTitle(QString::fromLatin1(kCaption));
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  plat::ui::DialogUnits u(font());
  resize(u.Size(420, 330));
  plat::ui::PlaceDialogItem(m_commandList, u, 7, 7, 170, 130);
  plat::ui::PlaceDialogItem(m_endpointList, u, 184, 7, 229, 130);
  plat::ui::PlaceDialogItem(m_log, u, 7, 143, 406, 100);
  m_histogramFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
  plat::ui::PlaceDialogItem(m_histogramFrame, u, 7, 249, 406, 50);
  plat::ui::PlaceDialogItem(m_progress, u, 7, 306, 296, 12);
  m_progress->setTextVisible(false);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  plat::ui::PlaceDialogItem(ok, u, 310, 305, 50, 14);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  plat::ui::PlaceDialogItem(cancel, u, 363, 305, 50, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_commandList, &QTreeWidget::itemDoubleClicked, this, [this] { OnCommandDblClk(); });
}

CDeviceTestDlg::~CDeviceTestDlg() {
  // A window still open (a modeless one) closes its pipes and file.
  DestroyWindow();
}

// Copies the name and records, so the caller's array need not outlive the call. A null name
// becomes an empty one and null pipes an empty list. The window shows the new device only after
// the next OnInitDialog.
void CDeviceTestDlg::SetDevice(const char* symbolicName, const zamble::PipeRecord* pipes,
                               uint32_t count) {
  symbolicName_ = symbolicName != nullptr ? symbolicName : "";
  if (count > static_cast<uint32_t>(zamble::kRecordPipes)) {
    count = static_cast<uint32_t>(zamble::kRecordPipes);
  }
  pipes_.assign(pipes, pipes + (pipes != nullptr ? count : 0));
}

// The window is filled before exec() shows it. By the time exec() returns, done() has already
// closed the pipes and the log file.
int CDeviceTestDlg::DoModal() {
  OnInitDialog();
  return exec();
}

bool CDeviceTestDlg::Create(QWidget* parent) {
  // The flag keeps this a window of its own, since setParent without flags would embed it in the
  // parent. Changing the parent also hides the widget, hence the show() below.
  setParent(parent, Qt::Dialog);
  setModal(false);
  OnInitDialog();
  show();
  return true;
}

bool CDeviceTestDlg::OnInitDialog() {
  // Set first, because DestroyWindow does nothing while the flag is false and the steps below
  // acquire what it has to release.
  windowOpen_ = true;
  // The selected device.
  io_.SetDeviceName(symbolicName_);
  selection_.SetPipes(pipes_);
  tests_.SetExpectedDevice(ReadExpectedDevice(ZambleProfile()));

  // The table is the program's shared one, so it is recomputed for these pipes before
  // FillCommandList copies its row map.
  zamble::ProgramCommandTable().Recompute(pipes_);
  FillCommandList();
  FillEndpointList();

  // A new log file for this opening; the rows of an earlier one went with
  // its window.
  m_log->ClearLog();
  logFileName_ = zamble::LogFileName(zamble::ReadLogDestination(), plat::GetLocalTime());
  m_log->InsertLogColumns();
  m_log->OpenLogFile(logFileName_);

  loopSettings_.writeSize = RoundUpTo4(1);
  loopSettings_.readSize = RoundUpTo4(1);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);

  // The histogram is a child of the dialog and not of the frame, so the frame's geometry, which is
  // in dialog coordinates, places it correctly.
  histogram_.Create(m_histogramFrame->geometry(), this, kHistogramId);
  histogram_.SetRange(1, 100);
  histogram_.SetSpeed(kHistogramSpeedMs);
  timers_.SetTimer(kTestTimer, kTestTimerMs);

  tests_.ResetPatternPositions();
  selection_.SetReadWriteFlags(true, true);
  // tests_ works on this same selection_, so the isochronous pipes are chosen before it is told to
  // open them.
  selection_.SelectPipes(kIsochronous);
  tests_.OpenIsoPipes();
  m_log->Flush();
  return true;
}

void CDeviceTestDlg::FillCommandList() {
  const zamble::TestCommandTable& table = zamble::ProgramCommandTable();
  m_commandList->clear();
  m_commandList->setColumnCount(1);
  m_commandList->setHeaderLabels({QStringLiteral("Available Command")});
  m_commandList->headerItem()->setTextAlignment(0, Qt::AlignLeft);
  m_commandList->setColumnWidth(0, m_commandList->width() - 4);
  rowMap_ = table.RowMap();
  for (int index : rowMap_) {
    // The map lists the enabled commands first, and a negative entry marks its end.
    if (index < 0) break;
    auto* row = new QTreeWidgetItem(m_commandList);
    row->setText(0, QString::fromLatin1(table.Row(index).name.c_str()));
  }
}

void CDeviceTestDlg::FillEndpointList() {
  m_endpointList->clear();
  m_endpointList->setColumnCount(static_cast<int>(zamble::kEndpointColumns.size()));
  QStringList titles;
  for (const zamble::EndpointColumn& c : zamble::kEndpointColumns) {
    titles << QString::fromLatin1(c.title);
  }
  m_endpointList->setHeaderLabels(titles);
  for (int i = 0; i < static_cast<int>(zamble::kEndpointColumns.size()); ++i) {
    int width = zamble::kEndpointColumns[static_cast<size_t>(i)].width;
    // A negative width marks the column that is sized from the width of the list instead of a
    // fixed number.
    if (width < 0) width = zamble::IntervalColumnWidth(m_endpointList->width());
    m_endpointList->setColumnWidth(i, width);
    m_endpointList->headerItem()->setTextAlignment(i, Qt::AlignLeft);
  }
  for (const zamble::PipeRecord& pipe : pipes_) {
    std::array<std::string, 5> texts = zamble::EndpointRowTexts(pipe);
    auto* row = new QTreeWidgetItem(m_endpointList);
    // The five texts are written by column position, so the column table and EndpointRowTexts have
    // to change together.
    for (int i = 0; i < 5; ++i) {
      row->setText(i, QString::fromLatin1(texts[static_cast<size_t>(i)].c_str()));
    }
  }
}

void CDeviceTestDlg::OnCommandDblClk() {
  QList<QTreeWidgetItem*> selected = m_commandList->selectedItems();
  if (selected.isEmpty()) return;
  int row = m_commandList->indexOfTopLevelItem(selected.first());
  if (row < 0 || row >= zamble::kTestCommandCount) return;
  // The visible row differs from the command index as soon as a command is left out, so the map
  // translates it. RunCommand ignores a -1 entry.
  RunCommand(rowMap_[static_cast<size_t>(row)]);
}

void CDeviceTestDlg::RunCommand(int index) {
  if (index < 0 || index >= zamble::kTestCommandCount) return;
  switch (zamble::ActionOf(index)) {
    case zamble::TestCommandAction::kNotVerify:
      plat::MessageBox(zamble::kNotVerifyText, {}, plat::kMbOk);
      break;
    case zamble::TestCommandAction::kGetDeviceDescriptor:
      io_.GetDeviceDescriptor();
      break;
    case zamble::TestCommandAction::kGetConfigDescriptor:
      io_.GetConfigDescriptor();
      break;
    case zamble::TestCommandAction::kResetDevice:
      io_.reset_dev();
      break;
    case zamble::TestCommandAction::kResetPipe:
      io_.ResetPipe(zamble::ResetPipeName(index, pipes_));
      break;
    case zamble::TestCommandAction::kReadBulk:
      tests_.RunBulkReadTest();
      break;
    // This returns once the test is started, and the transfers then follow from OnTestTimer.
    case zamble::TestCommandAction::kReadIso:
      tests_.StartIsoInTest();
      break;
    case zamble::TestCommandAction::kWriteIso:
      tests_.StartIsoOutTest();
      break;
    case zamble::TestCommandAction::kBulkInterrupt:
      tests_.RunBulkInterruptTest();
      break;
  }
  m_log->Flush();
}

int CDeviceTestDlg::ReadWriteLoop() {
  // The flags are copied on each call, so a later change in the pipe selection takes effect here.
  loopSettings_.readFlag = selection_.ReadFlag();
  loopSettings_.writeFlag = selection_.WriteFlag();
  return zamble::ReadWriteLoop(io_, selection_.InPipeName(), selection_.OutPipeName(),
                               loopSettings_);
}

void CDeviceTestDlg::OnTestTimer() {
  if (windowOpen_) tests_.OnTestTimer();
  m_log->Flush();
}

// Clearing the flag first makes a second call return false, as when the destructor follows done().
// The timer stops before the pipes close, so no tick finds them closed, and the log is flushed
// while its file is still open.
bool CDeviceTestDlg::DestroyWindow() {
  if (!windowOpen_) return false;
  windowOpen_ = false;
  timers_.KillTimer(kTestTimer);
  histogram_.Destroy();
  tests_.CloseIsoPipes();
  m_log->Flush();
  m_log->CloseLogFile();
  return true;
}

// QDialog's accept() and reject() both arrive here, so OK and Cancel release the same things
// before the modal loop ends.
void CDeviceTestDlg::done(int result) {
  DestroyWindow();
  QDialog::done(result);
}

void CDeviceTestDlg::SetRange(int lower, int upper) {
  m_progress->setRange(lower, upper);
}

void CDeviceTestDlg::SetPos(int pos) {
  m_progress->setValue(pos);
}

// The count is the preset on entry and the answer on return; after a cancel it keeps the preset.
bool CDeviceTestDlg::AskBulkRWCount(int& count) {
  bulkCountDlg_.m_count = count;
  if (bulkCountDlg_.DoModal() != QDialog::Accepted) return false;
  count = bulkCountDlg_.m_count;
  return true;
}

bool CDeviceTestDlg::AskIsoVariables(zamble::IsoVariables& variables) {
  // The packet size is only passed in for the dialog. The two counts below are the values copied
  // back, and only after an OK.
  isoVariableDlg_.m_maxPacketSize = static_cast<int32_t>(variables.maxPacketSize);
  isoVariableDlg_.m_transferCount = variables.transferCount;
  isoVariableDlg_.m_framesPerTransfer = variables.framesPerTransfer;
  if (isoVariableDlg_.DoModal() != QDialog::Accepted) return false;
  variables.transferCount = isoVariableDlg_.m_transferCount;
  variables.framesPerTransfer = isoVariableDlg_.m_framesPerTransfer;
  return true;
}
