// The station's main dialog: sixteen slots, the parameter-file choice, the
// test-information list and the command buttons. The program runs it for its
// whole life and ends when it closes. It owns the worker pool, the drive
// scanner, a device object and the report writer (the pool, the writer and
// the run's state live in the start procedure's CStationCore), shows what the
// slot jobs report and runs every wait of the station on its timers.
#pragma once

#include <QDialog>
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/device/backend.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/window_timers.h"
#include "trellon/station/run/ctl_color_pair.h"
#include "trellon/station/run/slot_display.h"
#include "trellon/station/run/station_view.h"
#include "trellon/station/ui/dialog_layout.h"
#include "trellon/station/ui/qt_layout_host.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class CColorEdit;
class CImageButton;
class CPleaseWaitDlg;
class CStatusLabel;

namespace trellon {
class CDriveScanner;
class CSlotDevice;
class CStationCore;
class CStationScanner;
}  // namespace trellon

class CTrellonUIDlg : public QDialog,
                      public trellon::CtlColorPair,
                      public trellon::SlotDisplay,
                      public trellon::IStationView {
  Q_OBJECT

 public:
  static constexpr int IDD = 102;
  // Template size in dialog units, and the template's caption.
  static constexpr int kWidthDlu = 544;
  static constexpr int kHeightDlu = 350;
  static constexpr const char* kCaption = "Trellon";

  // Control ids of the template.
  enum ControlId : int {
    IDC_EJECT = 1001,
    IDC_SETTINGS = 1002,
    IDC_GETINFO = 1003,
    IDC_START = 1004,
    IDC_QC = 1005,
    IDC_LIST = 1006,
    IDC_RESULT = 1007,
    IDC_PARAMFILE = 1008,
    IDC_EDITPARAM = 1009,
    IDC_GROUP = 1010,
    IDC_REPORT = 1011,
    IDC_SLOT1 = 1012,  // to 1027
    IDC_LOCK = 1028,
    IDC_ST1 = 1072,  // to 1087
    IDC_ONTOP = 1097,
  };

  // The dialog's timers.
  enum TimerId : unsigned {
    kTimerPreformatDone = 1025,
    kTimerWaitSlice = 1026,  // clears gbWaitFlag
    kTimerAutoStart = 1027,
    kTimerUnused = 1028,
    kTimerStateByte = 1029,
    kTimerBeforeStart = 1030,   // clears gbWaitFlag
    kTimerArrival = 1031,       // sets gbDelayDone
    kTimerArrivalLimit = 1032,  // sets gbIgnoreArrival
  };
  static constexpr uint32_t kArrivalDelayMs = 10000;

  explicit CTrellonUIDlg(QWidget* parent = nullptr);
  ~CTrellonUIDlg() override;

  const plat::ui::DialogUnits& dialogUnits() const { return m_units; }
  // The control with a template id, or null.
  QWidget* Control(int id) const { return m_host.Control(id); }
  // The box and the label of slot `slot`, or null when there is no such slot.
  CColorEdit* SlotEdit(int slot) const {
    return slot >= 0 && slot < trellon::kSlotCount ? m_TH[slot] : nullptr;
  }
  CStatusLabel* SlotLabel(int slot) const {
    return slot >= 0 && slot < trellon::kSlotCount ? m_st_label[slot] : nullptr;
  }
  QListWidget* InfoList() const { return m_LList; }
  const trellon::DialogScaling& Scaling() const { return m_scaling; }
  trellon::CStationCore& Core() { return *m_core; }
  trellon::CDriveScanner& Scanner() { return *m_pSD; }
  bool IsTimerActive(unsigned id) const { return m_timers.IsActive(id); }
  // True while a command (Start, Get Info) runs.
  bool IsCommandRunning() const { return m_commandDepth > 0; }
  // What the program does when the computer name cannot be found (exit
  // code 0) or the parameter file's PC number is out of range (-20): end
  // the process, on the UI thread. Tests replace it.
  std::function<void(int)> exitProgram;

  // SlotDisplay.
  trellon::CtlColorPair& SlotColors(int slot) override;
  void SetSlotText(int slot, const std::string& text) override;
  std::string SlotText(int slot) const override;
  void ShowSlot(int slot, bool show) override;
  void ResetSlotDisplays() override;

  // IStationView: what the start procedure and its jobs tell the dialog.
  void SetSlotText(int uiSlot, const std::string& text, uint32_t textColour,
                   uint32_t backColour) override;
  void ShowSlotEdit(int uiSlot) override;
  void EnableStart(bool enable) override;
  void EnableEject(bool enable) override;
  void EnableRunCommands(bool enable) override { EnableCommandButtons(enable); }
  void EnableParameterChoice(bool enable) override;
  void ShowScanRunning(bool running) override;
  bool PumpUntil(const std::function<bool()>& done) override;
  void PumpFor(uint32_t ms) override;
  void WaitForArrivals(uint32_t initialMs, uint32_t limitMs, uint32_t quietMs) override;

  // Start, Get Info and Settings, in this order.
  void EnableCommandButtons(bool enable);
  // Every slot box blank, black on the button face.
  void ClearSlotDisplays();
  // Clears the slots and walks the USB topology again.
  void RefreshUsbTopology();
  void SetTitleAndCaptions();
  void QuietMessage(int id);

 public slots:
  void OnStart();
  void OnEject();
  void OnGetInfo();
  void OnResult();
  void OnReport();
  void OnLock();
  void OnOnTop();
  void OnQC();
  void OnSettings();
  void OnSelchangeParameterFile();

 protected:
  // Runs once, when the dialog is first shown.
  virtual bool OnInitDialog();
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // The dialog's free area offers the About box (the window manager owns
  // the window menu).
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;
  // Key presses on the dialog's controls reach the accelerators too.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void OnTimer(unsigned id);
  // A device-change notice, on the UI thread.
  void OnDeviceChange(plat::dev::NoticeKind kind);

 private:
  void CreateControls();
  void SetButtonIcons();
  void FillParameterCombo();
  bool RetryNameLookup();
  void RefreshInfoList();
  void UpdateData(bool fromControls);
  // Runs a command; a close request that came meanwhile is carried out once
  // the outermost command has returned.
  void RunCommand(const std::function<void()>& command);

  plat::ui::DialogUnits m_units;
  std::array<CColorEdit*, trellon::kSlotCount> m_TH{};
  std::array<CStatusLabel*, trellon::kSlotCount> m_st_label{};
  trellon::CtlColorPair m_noSlotColors;  // what a slot number without a box stores into
  std::vector<std::string> m_ParamFiles;
  trellon::QtLayoutHost m_host{this};
  trellon::DialogScaling m_scaling{trellon::g_DialogLayout, m_host};
  CImageButton* m_btnReport = nullptr;
  std::unique_ptr<CImageButton> m_btnUnbound;  // built, never bound to a control
  CImageButton* m_btnSettings = nullptr;
  CImageButton* m_btnGetInfo = nullptr;
  CImageButton* m_btnEject = nullptr;
  CImageButton* m_btnStart = nullptr;
  CImageButton* m_btnResult = nullptr;
  QComboBox* m_ParamCombo = nullptr;
  QListWidget* m_LList = nullptr;

  // Owned for the dialog's life; deleted first thing in the destructor.
  std::unique_ptr<trellon::CStationCore> m_core;  // the pool, the report writer, the run
  std::unique_ptr<trellon::CDriveScanner> m_pSD;
  std::unique_ptr<trellon::CStationScanner> m_scannerLink;
  std::unique_ptr<trellon::CSlotDevice> m_pDevice;  // no command uses it

  int m_OnTop = 1;
  bool m_bQcMode = false;
  bool m_bAutoStart = false;
  char m_TestDoneLine[512] = {};
  std::unique_ptr<CPleaseWaitDlg> m_pleaseWait;
  plat::ui::WindowTimers m_timers;
  int m_noticeListener = -1;
  std::atomic<bool> m_listRefreshQueued{false};
  // The commands a running scan holds off, each with its state before it.
  std::vector<std::pair<QWidget*, bool>> m_heldForScan;
  int m_commandDepth = 0;
  bool m_closePending = false;
  bool m_initDone = false;
};
