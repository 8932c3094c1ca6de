/*
 * Builds the station's main window in code and turns its clicks, keys and size changes into
 * commands and layout work. The constructor creates the controls at dialog-unit positions and
 * enters them in m_host under their template ids, which is how Control finds them. The first show
 * runs OnInitDialog once: it sets icons and slot colours, scales the window to the screen and then
 * lets resize events reach m_scaling. Start clicks and keys meet in OnStart, which locks the
 * parameter choice before it emits startRequested.
 */
#include "trellon/station/trellon_ui_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>

#include "platform/base/trace.h"
#include "platform/ui/sim_marker.h"
#include "trellon/station/color_edit.h"
#include "trellon/station/image_button.h"
#include "trellon/station/status_label.h"

namespace {

using plat::ui::PlaceDialogItem;

// Slot boxes fill the grid row by row: slot k takes column k % 4 and row k / 4. Slot 6 gets column
// 2 and row 1, so its box stands at 276, 168 in dialog units.
constexpr int kSlotColumns[4] = {28, 151, 276, 403};
constexpr int kSlotRows[4] = {112, 168, 224, 280};
// One x, y pair for each slot's status frame, in the same order as the slot boxes. Slot 5 has its
// frame at 118, 160 and its box at 151, 168.
constexpr int kLabelPlaces[16][2] = {
    {7, 102}, {117, 102}, {229, 102}, {337, 103}, {8, 160}, {118, 160}, {230, 160}, {338, 161},
    {8, 217}, {118, 217}, {230, 217}, {338, 218}, {9, 274}, {119, 274}, {231, 274}, {339, 275}};

}  // namespace

CTrellonUIDlg::CTrellonUIDlg(QWidget* parent)
    : QDialog(parent), m_units(plat::ui::DialogFont(QStringLiteral("Times New Roman"), 8)) {
  // The layout record starts at its load values with the station's one dialog.
  trellon::g_DialogLayout = trellon::DialogLayout{};
  // Must name the same face and size as the font given to m_units, because dialog units are
  // converted to pixels from that font.
  setFont(plat::ui::DialogFont(QStringLiteral("Times New Roman"), 8));
  // m_OnTop starts at 1, so the window opens above others. Qt::Widget has the value zero and adds
  // no flag in the other case.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint |
                 (m_OnTop ? Qt::WindowStaysOnTopHint : Qt::Widget));
  plat::ui::SetMarkedWindowTitle(this, QString::fromLatin1(kCaption));
  resize(m_units.Size(kWidthDlu, kHeightDlu));
  // The template places the dialog at the screen's origin, not centred.
  move(0, 0);
  CreateControls();
}

// Defined here because the header only forward-declares CImageButton, and unique_ptr needs the
// complete type to delete m_btnUnbound.
CTrellonUIDlg::~CTrellonUIDlg() = default;

// Qt stacks sibling widgets in the order they are created, so moving a block here can change which
// control covers which. The dialog is the parent of the controls and deletes them.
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
    // Slot k gets id 1072 + k, so slot 15 ends at 1087. The slot boxes below run from 1012 to 1027
    // in the same way.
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

  // Gives each command button the same size, 70 by 32 units, and registers it, so that callers
  // differ only in id, caption and position.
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
  // This button has no parent widget, so the unique_ptr is its sole owner.
  m_btnUnbound = std::make_unique<CImageButton>();
  m_btnSettings = makeButton(IDC_SETTINGS, "Settings", 383, 13);
  m_btnGetInfo = makeButton(IDC_GETINFO, "Get Info", 459, 14);
  // Settings, Eject, Result and the parameter button share nearly one place. Once OnInitDialog has
  // run, Result is the one left visible there.
  m_btnEject = makeButton(IDC_EJECT, "Eject", 383, 13);
  m_btnStart = makeButton(IDC_START, "Start", 307, 14);
  m_btnResult = makeButton(IDC_RESULT, "Result", 383, 14);
  auto* editParams = new QPushButton(QStringLiteral("Edit Parameters"), this);
  PlaceDialogItem(editParams, m_units, 383, 13, 70, 32);
  // An explicitly hidden child stays hidden when its parent is shown.
  editParams->hide();
  m_host.AddControl(IDC_EDITPARAM, editParams);

  auto* qc = new QCheckBox(QStringLiteral("QC"), this);
  PlaceDialogItem(qc, m_units, 299, 88, 38, 11);
  m_host.AddControl(IDC_QC, qc);
  m_ParamCombo = new QComboBox(this);
  PlaceDialogItem(m_ParamCombo, m_units, 341, 87, 157, 93);
  // The template's height is the dropped-down list's; the box is one line.
  m_ParamCombo->setProperty("droppedHeight", m_ParamCombo->height());
  // Comes after the property is stored; the other way round droppedHeight would hold the one-line
  // height.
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
    // A disabled box paints its own text in the disabled colours, which is why ResetSlotDisplays
    // sets that pair too.
    edit->setEnabled(false);
    m_TH[k] = edit;
    m_host.AddControl(IDC_SLOT1 + k, edit);
  }
  connect(m_btnStart, &QAbstractButton::clicked, this, &CTrellonUIDlg::OnStart);
  connect(m_btnEject, &QAbstractButton::clicked, this, &CTrellonUIDlg::OnEject);
}

void CTrellonUIDlg::SetButtonIcons() {
  // Large icons when the screen is wider than 640 pixels.
  QScreen* screen = QGuiApplication::primaryScreen();
  // The comparison is strict, so exactly 640 available pixels gives small icons. Without a primary
  // screen the large set is used.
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

// The flag is set before the call so that a show event raised during initialisation cannot start
// it again. Later shows keep the slot contents. Running the virtual OnInitDialog from here, not
// from the constructor, also lets an override take effect.
void CTrellonUIDlg::showEvent(QShowEvent* event) {
  if (!m_initDone) {
    m_initDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

bool CTrellonUIDlg::OnInitDialog() {
  plat::TraceString("Initial main dialog\r\n");
  // While the stored window rectangle has no width, OnSize returns at once, so resize events
  // caused by the first scaling do not scale the controls a second time.
  m_scaling.ZeroWindowRect();
  SetButtonIcons();
  ResetSlotDisplays();
  Control(IDC_QC)->setEnabled(false);
  Control(IDC_QC)->hide();
  m_btnReport->hide();
  m_btnSettings->hide();
  m_btnSettings->setEnabled(false);
  m_scaling.ScaleToScreen();
  // Cleared only after ScaleToScreen has recorded a reference rectangle, which OnSize needs for
  // its ratios.
  trellon::g_DialogLayout.sizingSuspended = 0;
  // The Eject command stays reachable through the "S" key.
  m_btnEject->hide();
  return true;
}

void CTrellonUIDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  int type = trellon::kSizeRestored;
  // Minimised is tested first because Qt can report it together with the maximised state. Full
  // screen counts as maximised.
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

void CTrellonUIDlg::keyPressEvent(QKeyEvent* event) {
  // Accelerators: "S" ejects, Enter and Space start; nothing else reaches the
  // dialog's own key handling, so Escape does not close it.
  switch (event->key()) {
    case Qt::Key_S:
      // Shift is let through, and Qt gives the same key code for upper and lower case.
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

// State and controls are locked before the signal goes out, so a directly connected slot already
// finds m_bStarted and m_Lock set.
void CTrellonUIDlg::OnStart() {
  m_bStarted = true;
  m_Lock = 1;
  m_ParamCombo->setEnabled(false);
  // The cast is unchecked and relies on CreateControls registering a QCheckBox under this id.
  static_cast<QCheckBox*>(Control(IDC_LOCK))->setChecked(true);
  emit startRequested();
}

void CTrellonUIDlg::OnEject() {}

// The slot is zero-based and unchecked. New colours show at the next repaint, so set them before
// calling SetSlotText.
trellon::CtlColorPair& CTrellonUIDlg::SlotColors(int slot) {
  return *m_TH[slot];
}

// From a worker thread the text is queued to the UI thread, so SlotText may still return the old
// text right afterwards.
void CTrellonUIDlg::SetSlotText(int slot, const std::string& text) {
  m_TH[slot]->SetWindowText(QString::fromStdString(text));
}

std::string CTrellonUIDlg::SlotText(int slot) const {
  return m_TH[slot]->WindowText().toStdString();
}

void CTrellonUIDlg::ShowSlot(int slot, bool show) {
  m_TH[slot]->ShowWindow(show);
}

// Call this on the UI thread, since the labels are hidden directly. Disabled and normal colours
// get equal values, so an idle slot looks alike in both states, and the text comes last because
// setting it repaints the box.
void CTrellonUIDlg::ResetSlotDisplays() {
  for (int k = 0; k < trellon::kSlotCount; ++k) {
    m_st_label[k]->hide();
    m_TH[k]->ShowWindow(true);
    m_TH[k]->SetDisabledColors(trellon::kSlotBlack, trellon::kSlotIdleBack);
    m_TH[k]->SetNormalTextColor(trellon::kSlotBlack);
    m_TH[k]->SetNormalBackColor(trellon::kSlotIdleBack);
    m_TH[k]->SetWindowText(QString::fromLatin1(trellon::kSlotIdleText));
  }
}
