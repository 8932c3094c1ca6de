// The station's main dialog: sixteen slots, the parameter-file choice, the
// test-information list and the command buttons. The program runs it for its
// whole life and ends when it closes.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "platform/base/sync.h"
#include "platform/ui/dialog_units.h"
#include "trellon/station/ctl_color_pair.h"
#include "trellon/station/dialog_layout.h"
#include "trellon/station/qt_layout_host.h"
#include "trellon/station/slot_display.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class CColorEdit;
class CImageButton;
class CStatusLabel;

class CTrellonUIDlg : public QDialog, public trellon::CtlColorPair, public trellon::SlotDisplay {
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

  explicit CTrellonUIDlg(QWidget* parent = nullptr);
  ~CTrellonUIDlg() override;

  const plat::ui::DialogUnits& dialogUnits() const { return m_units; }
  // The control with a template id, or null.
  QWidget* Control(int id) const { return m_host.Control(id); }
  CColorEdit* SlotEdit(int slot) const { return m_TH[slot]; }
  CStatusLabel* SlotLabel(int slot) const { return m_st_label[slot]; }
  QListWidget* InfoList() const { return m_LList; }
  const trellon::DialogScaling& Scaling() const { return m_scaling; }
  plat::CriticalSection& SharedLock() { return m_CS; }

  // SlotDisplay.
  trellon::CtlColorPair& SlotColors(int slot) override;
  void SetSlotText(int slot, const std::string& text) override;
  std::string SlotText(int slot) const override;
  void ShowSlot(int slot, bool show) override;
  void ResetSlotDisplays() override;

 signals:
  // The Start command (button 1004, Enter or Space); the start procedure
  // connects to it.
  void startRequested();

 public slots:
  void OnStart();
  void OnEject();

 protected:
  // Runs once, when the dialog is first shown.
  virtual bool OnInitDialog();
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void CreateControls();
  void SetButtonIcons();

  plat::ui::DialogUnits m_units;
  std::array<CColorEdit*, trellon::kSlotCount> m_TH{};
  std::array<CStatusLabel*, trellon::kSlotCount> m_st_label{};
  int m_DriveCount = 0;
  trellon::QtLayoutHost m_host{this};
  trellon::DialogScaling m_scaling{trellon::g_DialogLayout, m_host};
  plat::CriticalSection m_CS;
  CImageButton* m_btnReport = nullptr;
  std::unique_ptr<CImageButton> m_btnUnbound;  // built, never bound to a control
  CImageButton* m_btnSettings = nullptr;
  CImageButton* m_btnGetInfo = nullptr;
  CImageButton* m_btnEject = nullptr;
  CImageButton* m_btnStart = nullptr;
  CImageButton* m_btnResult = nullptr;
  QComboBox* m_ParamCombo = nullptr;
  int m_QC = 0;
  QListWidget* m_LList = nullptr;
  int m_Lock = 0;
  int m_OnTop = 1;
  bool m_bStarted = false;
  bool m_initDone = false;
};
