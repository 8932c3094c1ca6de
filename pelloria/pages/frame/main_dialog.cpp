#include "pelloria/pages/frame/main_dialog.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <atomic>

#include "pelloria/device/card_scsi.h"
#include "pelloria/pages/backup/backup_restore_page.h"
#include "pelloria/pages/benchmarks/benchmark_file_page.h"
#include "pelloria/pages/benchmarks/benchmark_raw_page.h"
#include "pelloria/pages/eraser/eraser_page.h"
#include "pelloria/pages/errorscan/error_scan_page.h"
#include "pelloria/pages/frame/about_box.h"
#include "pelloria/pages/frame/format_dlg.h"
#include "pelloria/pages/frame/help_file.h"
#include "pelloria/pages/frame/page_common.h"
#include "pelloria/pages/frame/screenshot.h"
#include "pelloria/pages/frame/tool_page.h"
#include "pelloria/pages/frame/tool_selector.h"
#include "pelloria/pages/info/info_page.h"
#include "pelloria/pages/recovery/file_recovery_page.h"
#include "pelloria/pages/sectorviewer/sector_viewer_page.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/system_message.h"
#include "platform/base/thread.h"
#include "platform/device/backend.h"
#include "platform/ui/local_event_loop.h"
#include "platform/ui/sim_marker.h"
#include "platform/ui/window_timers.h"

using namespace pelloria;

namespace {

struct PageEntry {
  int bannerIcon;
  unsigned caption;
  int selectedIcon;
  int normalIcon;
};
// Index order of the page switch and the selector.
const PageEntry kPageTable[CMainDialog::kPageCount] = {
    {159, kIdsInfo, 159, 160},          {147, kIdsErrorScan, 147, 148},
    {141, kIdsEraser, 141, 143},        {163, kIdsFileRecovery, 163, 164},
    {167, kIdsBackupRestore, 167, 168}, {131, kIdsLowLevelBenchmark, 131, 138},
    {140, kIdsFileBenchmark, 140, 139},
};

}  // namespace

CMainDialog::CMainDialog(QWidget* parent)
    : QDialog(parent), m_units(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8)) {
  RegisterPelloriaStrings();
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  plat::ui::SetMarkedWindowTitle(this, QString::fromLatin1(kCaption));
  setWindowIcon(PelloriaIcon(128));
  resize(m_units.Size(kWidthDlu, kHeightDlu));

  m_driveCombo = new QComboBox(this);
  plat::ui::PlaceDialogItem(m_driveCombo, m_units, 7, 7, 178, 14);
  m_rescan = new QToolButton(this);
  m_rescan->setIcon(PelloriaIcon(173));
  plat::ui::PlaceDialogItem(m_rescan, m_units, 187, 7, 17, 14);
  m_format = new QPushButton(QStringLiteral("Format"), this);
  plat::ui::PlaceDialogItem(m_format, m_units, 233, 7, 50, 14);
  m_screenshot = new QPushButton(QStringLiteral("Screenshot"), this);
  plat::ui::PlaceDialogItem(m_screenshot, m_units, 304, 7, 50, 14);
  m_exit = new QPushButton(QStringLiteral("E&xit"), this);
  plat::ui::PlaceDialogItem(m_exit, m_units, 376, 7, 50, 14);
  m_selector = new CToolSelector(this);
  plat::ui::PlaceDialogItem(m_selector, m_units, 0, 27, 85, 270);

  // The pages built so far; the other tools keep their place with a page
  // that shows only its banner.
  m_info = new CInfoPage(this);
  m_rawBench = new CBenchmarkRaw(this);
  m_fileBench = new CBenchmarkFile(this);
  m_sectorViewer = new CSectorViewerPage(this);
  m_sectorViewer->SetBanner(-1, kIdsSectorViewer);
  m_sectorViewer->hide();
  m_errorScan = new CErrorScanPage(this);
  m_eraser = new CEraserPage(this);
  m_backup = new CBackupRestorePage(this);
  m_recovery = new CFileRecoveryPage(this);
  for (int i = 0; i < kPageCount; ++i) {
    CToolPage* page = nullptr;
    if (i == 0) page = m_info;
    if (i == 1) page = m_errorScan;
    if (i == 2) page = m_eraser;
    if (i == 3) page = m_recovery;
    if (i == 4) page = m_backup;
    if (i == 5) page = m_rawBench;
    if (i == 6) page = m_fileBench;
    if (!page) page = new CToolPage(this);
    page->SetBanner(kPageTable[i].bannerIcon, static_cast<int>(kPageTable[i].caption));
    plat::ui::PlaceDialogItem(page, m_units, 86, 27, CToolPage::kWidthDlu, CToolPage::kHeightDlu);
    page->hide();
    m_pages[i] = page;
  }

  connect(m_driveCombo, &QComboBox::activated, this, [this](int i) { OnDriveSelChange(i); });
  connect(m_rescan, &QToolButton::clicked, this, [this] { OnRescan(); });
  connect(m_format, &QPushButton::clicked, this, [this] { OnFormat(); });
  connect(m_screenshot, &QPushButton::clicked, this, [this] { OnScreenshot(); });
  connect(m_exit, &QPushButton::clicked, this, [this] { OnCancel(); });
  // Enter does nothing anywhere in the window, as in a dialog whose OK does
  // nothing: no button takes it.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
  m_timers = new plat::ui::WindowTimers(this, [this](unsigned) { PollMedia(); });
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] { WinHelp(); });
  OnInitDialog();
}

CMainDialog::~CMainDialog() {
  // A task still running is stopped and its last report handled, so no
  // worker waits for a page that goes.
  StopRunningTask();
  // Pages go before the records their workers use.
  for (CToolPage*& p : m_pages) {
    delete p;
    p = nullptr;
  }
  delete m_sectorViewer;
  m_sectorViewer = nullptr;
}

void CMainDialog::OnInitDialog() {
  m_context.appTitle = plat::LoadString(kIdsAppTitle);
  LoadSettings(m_settings);
  m_context.settings = &m_settings;
  m_context.task = &m_task;
  m_task.controls = this;
  if (IsDeviceScanDisabled()) {
    // Nothing is listed: the list and Format stay disabled as with no drive.
    FillDriveList();
  } else {
    ScanRemovableDrives(-1);
  }
  m_context.device = &m_drives.currentDevice();
  SetPageContexts();
  m_errorScan->OnInitDialog();
  m_eraser->OnInitDialog();
  m_backup->OnInitDialog();
  m_rawBench->OnInitDialog();
  m_fileBench->OnInitDialog();
  m_info->OnInitDialog();
  m_recovery->OnInitDialog();
  m_selector->SetOwner([this](int index) { ShowToolPage(index); });
  m_selector->SetContext(&m_context);
  for (int i = 0; i < kPageCount; ++i) {
    m_selector->AddItem(m_selector->itemCount(), LoadStringText(kPageTable[i].caption),
                        kPageTable[i].normalIcon, kPageTable[i].selectedIcon);
  }
  m_screenshot->setEnabled(ImageWritersPresent());
  if (m_task.deviceCount < 1) m_format->setEnabled(false);
  ShowToolPage(0);
  m_lastUnitState = ScsiTestUnitReady(m_context.device->volume);
  m_task.busy = false;
  m_timers->SetTimer(kMediaTimer, kMediaPollMs);
}

void CMainDialog::SetPageContexts() {
  for (CToolPage* p : m_pages) p->SetContext(&m_context);
  m_sectorViewer->SetContext(&m_context);
}

void CMainDialog::ScanRemovableDrives(int keep) {
  m_drives.Scan(keep);
  m_task.deviceCount = m_drives.count();
  FillDriveList();
}

void CMainDialog::FillDriveList() {
  m_driveCombo->clear();
  for (const std::string& e : m_drives.entries()) m_driveCombo->addItem(QString::fromStdString(e));
  if (m_drives.count() > 0) {
    m_driveCombo->setEnabled(true);
    m_driveCombo->setCurrentIndex(m_drives.current());
  } else {
    m_driveCombo->setEnabled(false);
    m_format->setEnabled(false);
  }
}

void CMainDialog::ShowToolPage(int index) {
  for (int i = 0; i < kPageCount; ++i) m_pages[i]->setVisible(i == index);
}

void CMainDialog::OnDriveSelChange(int index) {
  if (m_task.busy) return;
  m_drives.SetCurrent(index);
  if (m_drives.count() > 0) m_driveCombo->setCurrentIndex(m_drives.current());
  m_context.device = &m_drives.currentDevice();
  // The last unit state stays the one of the drive polled before: a newly
  // selected drive whose card went meanwhile differs from it, so the next
  // poll renews its entry and buttons.
  RefreshCardInfo();
  UpdatePageCards();
}

void CMainDialog::RefreshCardInfo() {
  m_info->RefreshCardInfo();
}

void CMainDialog::OnRescan() {
  if (m_task.busy) return;
  ScanRemovableDrives(m_context.device ? m_context.device->driveIndex : -1);
  OnDriveSelChange(m_drives.current());
  // Judged on the drive selected now, not on the record selected before.
  m_format->setEnabled(HasUsableCard(m_context));
}

void CMainDialog::OnFormat() {
  if (m_task.busy) {
    // A task or another format runs: the card is not formatted under it.
    plat::MessageBox(plat::LoadString(kIdsFormatWhileBusy), m_context.appTitle,
                     plat::kMbIconInformation);
    return;
  }
  m_task.busy = true;
  CardDevice& card = *m_context.device;
  CloseCardVolume(card);
  CFormatDlg dialog(m_driveCombo->currentText(), this);
  if (dialog.DoModal() == QDialog::Accepted) {
    DisableTaskControls();
    uint32_t result = RunFormat(card.Letter(), dialog.options());
    EnableTaskControls();
    if (result == 0) {
      plat::MessageBox(plat::LoadString(kIdsFormatDone), m_context.appTitle,
                       plat::kMbIconInformation);
    } else {
      std::string text =
          plat::LoadString(kIdsFormatFailed) + "\n" +
          (result == plat::kErrorInvalidParameter ? plat::LoadString(kIdsFormatChoiceUnfit)
                                                  : plat::FormatSystemMessage(result));
      plat::MessageBox(text, m_context.appTitle, plat::kMbIconError);
    }
  }
  card.volume = OpenCardVolume(card.driveIndex);
  RefreshSelectedEntry();
  RefreshCardInfo();
  UpdatePageCards();
  m_task.busy = false;
}

uint32_t CMainDialog::RunFormat(char letter, const plat::dev::FormatOptions& options) {
  // A full format of a large card takes minutes: it runs on a thread of its
  // own while the window goes on drawing.
  std::atomic<bool> done{false};
  uint32_t result = plat::kErrorNotEnoughMemory;
  auto thread = plat::Thread::Start([&] {
    result = plat::dev::FormatDrive(letter, options);
    done = true;
  });
  if (!thread) return result;
  plat::ui::RunUntil(done);
  thread->Join();
  return result;
}

void CMainDialog::OnAbout() {
  CAboutBox about(this);
  about.DoModal();
}

void CMainDialog::WinHelp() {
  OpenHelpFile(this);
}

void CMainDialog::contextMenuEvent(QContextMenuEvent* event) {
  if (childAt(event->pos())) return QDialog::contextMenuEvent(event);
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  std::string about = plat::LoadString(kIdsAboutMenu);
  if (!about.empty()) menu->addAction(QString::fromStdString(about), this, [this] { OnAbout(); });
  menu->addAction(LoadStringText(kIdsHelpMenu), this, [this] { WinHelp(); });
  menu->popup(event->globalPos());
}

void CMainDialog::OnScreenshot() {
  SaveScreenshot(this, m_context.device->productText);
}

void CMainDialog::RefreshSelectedEntry() {
  m_drives.RefreshCurrent();
  int i = m_driveCombo->currentIndex();
  if (i >= 0 && i < static_cast<int>(m_drives.entries().size())) {
    m_driveCombo->setItemText(i,
                              QString::fromStdString(m_drives.entries()[static_cast<size_t>(i)]));
    m_driveCombo->setCurrentIndex(i);
  }
  m_format->setEnabled(HasUsableCard(m_context));
}

void CMainDialog::UpdatePageCards() {
  for (int i = 1; i < kPageCount; ++i) m_pages[i]->UpdateCardControls();
}

void CMainDialog::PollMedia() {
  if (m_task.busy) return;
  int r = ScsiTestUnitReady(m_context.device->volume);
  if (r == m_lastUnitState) return;
  m_lastUnitState = ScsiTestUnitReady(m_context.device->volume);
  RefreshSelectedEntry();
  RefreshCardInfo();
  UpdatePageCards();
}

void CMainDialog::OnCancel() {
  if (m_closing) return;
  m_closing = true;
  // The window never closes under a running worker: it is stopped first
  // and its last report is handled.
  StopRunningTask();
  m_timers->KillTimer(kMediaTimer);
  SaveSettings(m_settings);
  QDialog::done(QDialog::Rejected);
  m_closing = false;
}

void CMainDialog::StopRunningTask() {
  if (!m_task.busy) return;
  // The stop never overwrites an outcome the worker has already set, so the
  // page ends the task on the report that carries it. The request is made
  // again while waiting, for a worker that went on from one phase to the
  // next.
  plat::ui::RunUntil([this] {
    m_task.RequestStop();
    return !m_task.busy.load();
  });
}

void CMainDialog::DisableTaskControls() {
  for (QWidget* w : {static_cast<QWidget*>(m_driveCombo), static_cast<QWidget*>(m_exit),
                     static_cast<QWidget*>(m_format), static_cast<QWidget*>(m_rescan)}) {
    w->setEnabled(false);
  }
}

void CMainDialog::EnableTaskControls() {
  for (QWidget* w : {static_cast<QWidget*>(m_driveCombo), static_cast<QWidget*>(m_exit),
                     static_cast<QWidget*>(m_format), static_cast<QWidget*>(m_rescan)}) {
    w->setEnabled(true);
  }
}

void CMainDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  int cut = m_selector->geometry().top() - 1;
  QRect top(0, 0, width(), cut);
  FillGradient(p, top, QColor(240, 240, 240), QColor(208, 208, 208), 1);
  p.fillRect(QRect(0, cut, width(), height() - cut), QColor(128, 128, 128));
}
