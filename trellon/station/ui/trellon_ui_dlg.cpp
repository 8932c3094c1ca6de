#include "trellon/station/ui/trellon_ui_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/thread.h"
#include "platform/base/trace.h"
#include "platform/ui/local_event_loop.h"
#include "platform/ui/sim_marker.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_context.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/files/station_settings.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/helpers/eject_batch.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/run/wait_flags.h"
#include "trellon/station/scan/drive_scanner.h"
#include "trellon/station/scan/station_scanner.h"
#include "trellon/station/ui/about_dlg.h"
#include "trellon/station/ui/color_edit.h"
#include "trellon/station/ui/image_button.h"
#include "trellon/station/ui/please_wait_dlg.h"
#include "trellon/station/ui/station_icons.h"
#include "trellon/station/ui/status_label.h"

namespace {

using plat::ui::PlaceDialogItem;

constexpr int kIconProgram = 128;
constexpr int kLookupAttempts = 30;
constexpr uint32_t kLookupIntervalMs = 2000;

constexpr int kSlotColumns[4] = {28, 151, 276, 403};
constexpr int kSlotRows[4] = {112, 168, 224, 280};
constexpr int kLabelPlaces[16][2] = {
    {7, 102}, {117, 102}, {229, 102}, {337, 103}, {8, 160}, {118, 160}, {230, 160}, {338, 161},
    {8, 217}, {118, 217}, {230, 217}, {338, 218}, {9, 274}, {119, 274}, {231, 274}, {339, 275}};

}  // namespace

CTrellonUIDlg::CTrellonUIDlg(QWidget* parent)
    : QDialog(parent),
      m_units(plat::ui::DialogFont(QStringLiteral("Times New Roman"), 8)),
      m_timers(this, [this](unsigned id) { OnTimer(id); }) {
  trellon::RegisterStationStrings();
  // The layout record starts at its load values with the station's one dialog.
  trellon::g_DialogLayout = trellon::DialogLayout{};
  setFont(plat::ui::DialogFont(QStringLiteral("Times New Roman"), 8));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint |
                 (m_OnTop ? Qt::WindowStaysOnTopHint : Qt::Widget));
  plat::ui::SetMarkedWindowTitle(this, QString::fromLatin1(kCaption));
  resize(m_units.Size(kWidthDlu, kHeightDlu));
  // The template places the dialog at the screen's origin, not centred.
  move(0, 0);
  CreateControls();
  setWindowIcon(QIcon(trellon::StationIcon(kIconProgram)));

  m_pSD = std::make_unique<trellon::CDriveScanner>();
  // The scan runs on a worker while this thread waits for it: a parameter
  // file that ends the program ends it from this thread, as the dialog's
  // other end of the program does.
  m_pSD->exitProgram = [this](int code) {
    if (QThread::currentThread() == thread()) {
      exitProgram(code);
      return;
    }
    QMetaObject::invokeMethod(
        this, [this, code] { exitProgram(code); }, Qt::BlockingQueuedConnection);
  };
  m_scannerLink = std::make_unique<trellon::CStationScanner>(*m_pSD);
  m_scannerLink->Mapping().beforeTopologyRefresh = [this] { ClearSlotDisplays(); };
  m_core = std::make_unique<trellon::CStationCore>(this, m_scannerLink.get());
  m_core->m_QC = 0;
  m_bQcMode = m_core->m_QC != 0;
  m_core->m_QcChoice = m_bQcMode ? 1 : 0;
  m_core->m_Lock = 0;
  m_core->m_bStarted = 0;
  m_core->m_StartTime = m_core->m_EndTime = plat::clock().UnixMs();
  m_pDevice = std::make_unique<trellon::CSlotDevice>();
  m_pleaseWait = std::make_unique<CPleaseWaitDlg>();
  exitProgram = [](int code) { std::exit(code); };

  // Jobs change the list from their worker threads; the box is redrawn on
  // the UI thread, once per burst of changes.
  QPointer<CTrellonUIDlg> self(this);
  m_core->m_LList.SetChangeHandler([self, this] {
    if (!self || m_listRefreshQueued.exchange(true)) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self) self->RefreshInfoList();
        },
        Qt::QueuedConnection);
  });
  if (std::shared_ptr<plat::dev::DeviceBackend> b = plat::dev::backend()) {
    // Notices come on a backend thread; the dialog takes them on its own.
    m_noticeListener = b->AddNoticeListener([self](const plat::dev::DeviceNotice& notice) {
      QMetaObject::invokeMethod(
          self.data(),
          [self, kind = notice.kind] {
            if (self) self->OnDeviceChange(kind);
          },
          Qt::QueuedConnection);
    });
  }
}

CTrellonUIDlg::~CTrellonUIDlg() {
  if (m_noticeListener >= 0) {
    if (std::shared_ptr<plat::dev::DeviceBackend> b = plat::dev::backend()) {
      b->RemoveNoticeListener(m_noticeListener);
    }
  }
  // No worker is left by now: every command waits for its pool before it
  // returns, and a close waits for the command.
  m_core->m_LList.SetChangeHandler({});
  m_core.reset();
  m_scannerLink.reset();
  m_pSD.reset();
  m_pDevice.reset();
}

void CTrellonUIDlg::CreateControls() {
  // The status frames lie behind the slot boxes.
  for (int k = 0; k < trellon::kSlotCount; ++k) {
    auto* label = new CStatusLabel(this);
    label->setText(QStringLiteral("IDC_ST%1").arg(k + 1));
    label->setAlignment(Qt::AlignHCenter);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    label->SetControlId(IDC_ST1 + k);
    PlaceDialogItem(label, m_units, kLabelPlaces[k][0], kLabelPlaces[k][1], 103, 60);
    label->PreSubclassWindow();
    m_st_label[k] = label;
    m_host.AddControl(IDC_ST1 + k, label);
  }
  auto* group = new QGroupBox(QStringLiteral("Test Informations"), this);
  PlaceDialogItem(group, m_units, 26, 7, 266, 92);
  m_host.AddControl(IDC_GROUP, group);
  m_LList = new QListWidget(this);
  m_LList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_LList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  PlaceDialogItem(m_LList, m_units, 33, 16, 255, 80);
  m_host.AddControl(IDC_LIST, m_LList);

  auto makeButton = [this](int id, const char* text, int x, int y) {
    auto* b = new CImageButton(this);
    b->setText(QString::fromLatin1(text));
    b->setFocusPolicy(Qt::StrongFocus);
    PlaceDialogItem(b, m_units, x, y, 70, 32);
    b->PreSubclassWindow();
    m_host.AddControl(id, b);
    return b;
  };
  m_btnReport = makeButton(IDC_REPORT, "Report", 458, 50);
  m_btnUnbound = std::make_unique<CImageButton>();
  m_btnSettings = makeButton(IDC_SETTINGS, "Settings", 383, 13);
  m_btnGetInfo = makeButton(IDC_GETINFO, "Get Info", 459, 14);
  m_btnEject = makeButton(IDC_EJECT, "Eject", 383, 13);
  m_btnStart = makeButton(IDC_START, "Start", 307, 14);
  m_btnResult = makeButton(IDC_RESULT, "Result", 383, 14);
  auto* editParams = new QPushButton(QStringLiteral("Edit Parameters"), this);
  PlaceDialogItem(editParams, m_units, 383, 13, 70, 32);
  editParams->hide();
  m_host.AddControl(IDC_EDITPARAM, editParams);

  auto* qc = new QCheckBox(QStringLiteral("QC"), this);
  PlaceDialogItem(qc, m_units, 299, 88, 38, 11);
  m_host.AddControl(IDC_QC, qc);
  m_ParamCombo = new QComboBox(this);
  PlaceDialogItem(m_ParamCombo, m_units, 341, 87, 157, 93);
  // The template's height is the dropped-down list's; the box is one line.
  m_ParamCombo->setProperty("droppedHeight", m_ParamCombo->height());
  m_ParamCombo->resize(m_ParamCombo->width(), m_ParamCombo->sizeHint().height());
  m_host.AddControl(IDC_PARAMFILE, m_ParamCombo);
  auto* lock = new QCheckBox(QStringLiteral("Lock"), this);
  PlaceDialogItem(lock, m_units, 504, 87, 33, 11);
  m_host.AddControl(IDC_LOCK, lock);
  auto* onTop = new QCheckBox(QStringLiteral("On Top"), this);
  PlaceDialogItem(onTop, m_units, 496, 4, 43, 8);
  onTop->setChecked(m_OnTop != 0);
  m_host.AddControl(IDC_ONTOP, onTop);

  for (int k = 0; k < trellon::kSlotCount; ++k) {
    auto* edit = new CColorEdit(this);
    PlaceDialogItem(edit, m_units, kSlotColumns[k % 4], kSlotRows[k / 4], 112, 46);
    edit->setEnabled(false);
    m_TH[k] = edit;
    m_host.AddControl(IDC_SLOT1 + k, edit);
  }
  connect(m_btnStart, &QAbstractButton::clicked, this, &CTrellonUIDlg::OnStart);
  connect(m_btnEject, &QAbstractButton::clicked, this, &CTrellonUIDlg::OnEject);
  connect(m_btnGetInfo, &QAbstractButton::clicked, this, &CTrellonUIDlg::OnGetInfo);
  connect(m_btnResult, &QAbstractButton::clicked, this, &CTrellonUIDlg::OnResult);
  connect(m_btnReport, &QAbstractButton::clicked, this, &CTrellonUIDlg::OnReport);
  connect(m_btnSettings, &QAbstractButton::clicked, this, &CTrellonUIDlg::OnSettings);
  connect(qc, &QAbstractButton::clicked, this, &CTrellonUIDlg::OnQC);
  connect(lock, &QAbstractButton::clicked, this, &CTrellonUIDlg::OnLock);
  connect(onTop, &QAbstractButton::clicked, this, &CTrellonUIDlg::OnOnTop);
  connect(m_ParamCombo, &QComboBox::activated, this, &CTrellonUIDlg::OnSelchangeParameterFile);
  // A focused control would take Enter, Space or "S" for itself (press the
  // button that has the focus, pick a combo entry); those keys go to the
  // dialog's accelerators instead, and Tab moves no focus.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void CTrellonUIDlg::SetButtonIcons() {
  // Large icons when the screen is wider than 640 pixels.
  QScreen* screen = QGuiApplication::primaryScreen();
  const bool large = !screen || screen->availableGeometry().width() > 640;
  const struct {
    CImageButton* button;
    int large, small;
  } icons[] = {{m_btnStart, 130, 133},
               {m_btnResult, 131, 135},
               {m_btnEject, 136, 139},
               {m_btnGetInfo, 140, 141},
               {m_btnSettings, 149, 149}};
  for (const auto& i : icons) {
    i.button->SetIcons(large ? i.large : i.small, 0);
    i.button->SetImageAlign(trellon::kAlignAboveCaption, true);
  }
}

void CTrellonUIDlg::showEvent(QShowEvent* event) {
  if (!m_initDone) {
    m_initDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

bool CTrellonUIDlg::OnInitDialog() {
  plat::TraceString("Initial main dialog\r\n");
  m_scaling.ZeroWindowRect();
  SetTitleAndCaptions();
  m_core->m_ReportPath = ".\\Reports";
  SetButtonIcons();
  ResetSlotDisplays();
  Control(IDC_QC)->setEnabled(false);
  Control(IDC_QC)->hide();
  m_btnReport->hide();
  const trellon::StationSetup setup = trellon::ReadStationSetup(".\\param.ini");
  m_core->m_ParamRoot = setup.paramRoot;
  m_core->m_ReportPath = setup.reportPath;
  for (const std::string& refused :
       trellon::ApplyStationSettings(trellon::StationSettingsProfile())) {
    plat::MessageBox(refused, {}, plat::kMbOk | plat::kMbIconWarning);
  }
  // The flash-part timing table is checked now, not at the first drive.
  const trellon::FlashTableLoad parts =
      trellon::LoadFlashPartTablesAtStart(trellon::DefaultFlashPartTablePath());
  if (!parts.lines.empty()) {
    std::string text;
    for (const std::string& line : parts.lines) text += line + "\r\n";
    plat::MessageBox(text, {},
                     plat::kMbOk | (parts.loaded ? plat::kMbIconWarning : plat::kMbIconError));
  }
  m_btnSettings->hide();
  m_btnSettings->setEnabled(false);
  FillParameterCombo();
  const std::string first =
      m_ParamCombo->count() > 0 ? m_ParamCombo->itemText(0).toStdString() : std::string();
  m_scannerLink->SetParameterFile(m_core->m_ParamRoot + "\\" + first);
  m_core->m_ComboSelection = first;
  m_scaling.ScaleToScreen();
  // Its failures are silent: Eject then reports that it failed.
  trellon::SetUpWorkFolder();
  trellon::g_DialogLayout.sizingSuspended = 0;
  if (!trellon::GetGroupName() && !RetryNameLookup()) {
    plat::MessageBox(plat::LoadString(trellon::sid::kCannotGetComputerName), {}, plat::kMbOk);
    exitProgram(0);
    return false;
  }
  trellon::g_SlotStatusTable().logFolder = m_core->m_ReportPath;
  trellon::SetUpReportFiles(m_core->m_ReportPath, m_scannerLink->ParameterFile());
  plat::TraceString("Files set up\r\n");
  // The Eject command stays reachable through the "S" key.
  m_btnEject->hide();
  // The window is made topmost at construction, as m_OnTop starts set.
  return true;
}

bool CTrellonUIDlg::RetryNameLookup() {
  using trellon::gbLookupOk;
  using trellon::gbLookupRunning;
  gbLookupRunning = 1;
  gbLookupOk = 0;
  CPleaseWaitDlg* wait = m_pleaseWait.get();
  std::unique_ptr<plat::Thread> thread = plat::Thread::Start([wait] {
    bool ok = false;
    for (int attempt = 0; attempt < kLookupAttempts && !ok; ++attempt) {
      ok = trellon::GetGroupName();
      plat::Sleep(kLookupIntervalMs);
    }
    gbLookupOk = ok ? 1 : 0;
    wait->RequestClose();
    gbLookupRunning = 0;
  });
  if (!thread) return false;
  wait->DoModal();
  plat::ui::RunUntil([] { return gbLookupRunning.load() == 0; });
  thread->Join();
  return gbLookupOk.load() != 0;
}

void CTrellonUIDlg::FillParameterCombo() {
  m_ParamFiles = trellon::ListParameterFiles(m_core->m_ParamRoot, m_core->m_QC);
  m_ParamCombo->clear();
  QStringList names;
  for (const std::string& name : m_ParamFiles) names << QString::fromStdString(name);
  // The box is a sorted list.
  names.sort(Qt::CaseInsensitive);
  m_ParamCombo->addItems(names);
  m_ParamCombo->setCurrentIndex(names.isEmpty() ? -1 : 0);
}

void CTrellonUIDlg::OnSelchangeParameterFile() {
  if (m_core->m_Lock || m_core->m_InStartProcedure || m_core->ScanRunning() ||
      m_ParamCombo->count() == 0) {
    return;
  }
  const std::string name = m_ParamCombo->currentText().toStdString();
  m_core->m_ComboSelection = name;
  m_scannerLink->SetParameterFile(m_core->m_ParamRoot + "\\" + name);
  trellon::SetUpReportFiles(m_core->m_ReportPath, m_scannerLink->ParameterFile());
}

void CTrellonUIDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  int type = trellon::kSizeRestored;
  if (windowState() & Qt::WindowMinimized) {
    type = trellon::kSizeMinimized;
  } else if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
    type = trellon::kSizeMaximized;
  }
  m_scaling.OnSize(type, width(), height());
}

bool CTrellonUIDlg::event(QEvent* e) {
  // Keys go to the accelerators only: Tab does not move the focus.
  if (e->type() == QEvent::KeyPress) {
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return true;
  }
  return QDialog::event(e);
}

bool CTrellonUIDlg::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    auto* key = static_cast<QKeyEvent*>(e);
    switch (key->key()) {
      case Qt::Key_S:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        keyPressEvent(key);
        return true;
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        return true;  // the focus does not move
      default:
        break;  // other keys are the control's own (arrows in the box)
    }
  }
  return QDialog::eventFilter(watched, e);
}

void CTrellonUIDlg::keyPressEvent(QKeyEvent* event) {
  // Accelerators: "S" ejects, Enter and Space start; nothing else reaches the
  // dialog's own key handling, so Escape does not close it.
  switch (event->key()) {
    case Qt::Key_S:
      if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) OnEject();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      OnStart();
      break;
    default:
      break;
  }
  event->accept();
}

void CTrellonUIDlg::contextMenuEvent(QContextMenuEvent* event) {
  if (childAt(event->pos())) return QDialog::contextMenuEvent(event);
  QMenu* menu = CAboutDlg::MakeContextMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void CTrellonUIDlg::closeEvent(QCloseEvent* event) {
  if (m_commandDepth > 0) {
    // A command is waiting for its workers: the dialog closes when it has
    // returned, so no worker outlives the dialog. Jobs waiting for their
    // drives to be pulled stop waiting, so the command does return.
    m_closePending = true;
    m_core->EndUnplugWaits();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CTrellonUIDlg::RunCommand(const std::function<void()>& command) {
  ++m_commandDepth;
  command();
  --m_commandDepth;
  if (m_commandDepth == 0 && m_closePending) {
    m_closePending = false;
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
  }
}

void CTrellonUIDlg::OnTimer(unsigned id) {
  // Every timer fires once per start.
  m_timers.KillTimer(id);
  switch (id) {
    case kTimerWaitSlice:
    case kTimerBeforeStart:
      trellon::gbWaitFlag = 0;
      break;
    case kTimerArrival:
      trellon::gbDelayDone = 1;
      break;
    case kTimerArrivalLimit:
      trellon::gbIgnoreArrival = 1;
      break;
    case kTimerPreformatDone:
      plat::TraceString("------------Finish Preformat-------------------");
      break;
    case kTimerAutoStart:
      m_timers.SetTimer(kTimerAutoStart, 500);
      if (m_bAutoStart) {
        m_bAutoStart = false;
        if (m_btnStart->isEnabled()) OnStart();
      }
      break;
    case kTimerStateByte:
      m_timers.SetTimer(kTimerStateByte, 1000);
      break;
    default:
      break;
  }
}

void CTrellonUIDlg::OnDeviceChange(plat::dev::NoticeKind kind) {
  if (kind != plat::dev::NoticeKind::kArrival || trellon::gbIgnoreArrival) return;
  m_timers.KillTimer(kTimerArrival);
  m_timers.SetTimer(kTimerArrival, kArrivalDelayMs);
  plat::TraceString("Delay 10 seconds\r\n");
}

void CTrellonUIDlg::OnStart() {
  // Enter and Space reach Start also while a run keeps the button disabled;
  // a second run inside the first would reuse its pool and drive list. Get
  // Info, run from the wait before the first scan, enables the button again
  // while that run goes on.
  if (!m_btnStart->isEnabled() || m_core->m_InStartProcedure || m_core->ScanRunning()) return;
  RunCommand([this] {
    m_core->m_bStarted = 1;
    m_core->m_Lock = 1;
    m_ParamCombo->setEnabled(false);
    UpdateData(false);
    m_core->m_QC = m_bQcMode ? 1 : 0;
    if (m_core->m_QC) {
      trellon::gbWaitFlag = 1;
      m_timers.SetTimer(kTimerWaitSlice, 1500);
      plat::TraceString("Wait Find Device Message\r\n");
      plat::ui::RunUntil([] { return trellon::gbWaitFlag == 0; });
    }
    m_core->RunStartProcedure();
    UpdateData(false);
  });
}

// Eject runs the eject batch of the station's helper programs on the
// finished drives.
void CTrellonUIDlg::OnEject() {
  // Its scan and its wait for the batch dispatch messages: a close that
  // comes meanwhile waits for the command, as it does for Start.
  RunCommand([this] { m_core->RunEject(); });
}

void CTrellonUIDlg::UpdateData(bool fromControls) {
  auto* qc = static_cast<QCheckBox*>(Control(IDC_QC));
  auto* lock = static_cast<QCheckBox*>(Control(IDC_LOCK));
  auto* onTop = static_cast<QCheckBox*>(Control(IDC_ONTOP));
  if (fromControls) {
    m_core->m_QC = qc->isChecked() ? 1 : 0;
    m_core->m_Lock = lock->isChecked() ? 1 : 0;
    m_OnTop = onTop->isChecked() ? 1 : 0;
  } else {
    qc->setChecked(m_core->m_QC != 0);
    lock->setChecked(m_core->m_Lock != 0);
    onTop->setChecked(m_OnTop != 0);
  }
}
