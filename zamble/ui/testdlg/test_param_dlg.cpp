/*
 * Builds the dialog by hand in dialog units and moves the test's parameters between the profile
 * and the controls. OnInitDialog loads the stored values, the signal handlers keep the labels and
 * the file edit in step, and OnOK reads the controls and writes the profile. It has to run before
 * the dialog is used, as DoModal does, because the constructor leaves the controls without ranges
 * or values. Cancel goes straight to QDialog::reject, so nothing is written.
 */
#include "zamble/ui/testdlg/test_param_dlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "platform/base/message_box.h"
#include "platform/ui/dialog_units.h"
#include "zamble/ui/frame/qn_file_dialog.h"
#include "zamble/ui/frame/zamble_profile.h"

namespace {

using plat::ui::PlaceDialogItem;

}  // namespace

// The dialog keeps a reference to kind, not a copy, so kind must outlive it; the constants in
// test_param_values.h do.
CTestParamDlg::CTestParamDlg(const TestParamKind& kind, QWidget* parent, uint32_t inPacketSize,
                             uint32_t outPacketSize)
    : QDialog(parent), m_kind(kind), m_inPacketSize(inPacketSize), m_outPacketSize(outPacketSize) {
  setWindowTitle(QString::fromLatin1(kind.caption));
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  // Taken after setFont, because the units are worked out from the dialog's current font.
  plat::ui::DialogUnits u(font());
  resize(u.Size(250, 170));
  // Created before the slider and labels that lie over it: they are its siblings, not its
  // children, and Qt stacks later siblings on top.
  auto* packetGroup = new QGroupBox(QString::fromLatin1(kind.packetGroupText), this);
  PlaceDialogItem(packetGroup, u, 7, 7, 236, 42);
  m_packetSlider = new QSlider(Qt::Horizontal, this);
  m_packetSlider->setTickPosition(QSlider::TicksBelow);
  PlaceDialogItem(m_packetSlider, u, 14, 19, 150, 20);
  m_packetLabel = new QLabel(this);
  PlaceDialogItem(m_packetLabel, u, 170, 23, 20, 10);
  m_unitLabel = new QLabel(this);
  PlaceDialogItem(m_unitLabel, u, 192, 23, 48, 10);
  auto* iterationGroup = new QGroupBox(QStringLiteral("Iteration"), this);
  PlaceDialogItem(iterationGroup, u, 7, 55, 236, 42);
  m_iterationSlider = new QSlider(Qt::Horizontal, this);
  m_iterationSlider->setTickPosition(QSlider::TicksBelow);
  PlaceDialogItem(m_iterationSlider, u, 14, 67, 150, 20);
  m_iterationLabel = new QLabel(this);
  PlaceDialogItem(m_iterationLabel, u, 170, 71, 30, 10);
  m_dataFromFileCheck = new QCheckBox(QStringLiteral("Data From File"), this);
  PlaceDialogItem(m_dataFromFileCheck, u, 7, 106, 80, 10);
  m_inFileEdit = new QLineEdit(this);
  PlaceDialogItem(m_inFileEdit, u, 7, 120, 180, 14);
  auto* browse = new QPushButton(QStringLiteral("Browse"), this);
  PlaceDialogItem(browse, u, 193, 120, 50, 14);
  m_go = new QPushButton(QStringLiteral("Go"), this);
  m_go->setDefault(true);
  PlaceDialogItem(m_go, u, 133, 148, 50, 14);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  PlaceDialogItem(m_cancel, u, 193, 148, 50, 14);

  connect(m_packetSlider, &QSlider::valueChanged, this, [this] { OnHScroll(); });
  connect(m_iterationSlider, &QSlider::valueChanged, this, [this] { OnHScroll(); });
  // The clicked signal, unlike toggled, is not sent by setChecked. OnInitDialog can therefore set
  // the box without OnDataFromFile flipping the flag it has just loaded.
  connect(m_dataFromFileCheck, &QCheckBox::clicked, this, [this] { OnDataFromFile(); });
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(m_go, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Loads from the profile on each run, so changes dropped by an earlier Cancel do not come back.
int CTestParamDlg::DoModal() {
  OnInitDialog();
  return exec() == QDialog::Accepted ? plat::kIdOk : plat::kIdCancel;
}

bool CTestParamDlg::OnInitDialog() {
  TestParamValues v = ReadTestParams(ZambleProfile(), m_kind.section);
  m_packetSize = v.packetSize;
  m_iteration = v.iteration;
  m_inFile = QString::fromStdString(v.inFile);
  m_dataFromFile = v.check;
  m_iterationLabel->setText(QString::number(m_iteration));
  m_inFileEdit->setText(m_inFile);
  m_dataFromFileCheck->setChecked(m_dataFromFile != 0);
  m_inFileEdit->setEnabled(m_dataFromFile != 0);
  m_unitLabel->setText(QString::fromStdString(PacketUnitText(m_inPacketSize, m_outPacketSize)));
  const int packetSize = m_packetSize;
  const int iteration = m_iteration;
  // The range must precede setValue, which clamps to the current range: a new QSlider ends at 99
  // and would turn a stored 100 into 99.
  m_packetSlider->setRange(kPacketSizeMin, kPacketSizeMax);
  // Set directly as well, because a slider that already has this value sends no valueChanged and
  // OnHScroll would not run.
  m_packetLabel->setText(QString::number(packetSize));
  m_packetSlider->setTickInterval(PacketTickFrequency(packetSize));
  m_packetSlider->setValue(packetSize);
  // Signals from the packet slider have already run OnHScroll, which put this slider's old value
  // into the iteration label. On a new dialog that is 0; raising the minimum to 1 moves the slider
  // and its signal corrects the label, even when the stored count is 1 and setValue changes
  // nothing.
  m_iterationSlider->setRange(kIterationMin, kIterationMax);
  m_iterationSlider->setTickInterval(kIterationTicks);
  m_iterationSlider->setValue(iteration);
  return true;
}

// Serves both sliders and refreshes both labels whichever one moved. The members keep their loaded
// values until OnOK.
void CTestParamDlg::OnHScroll() {
  m_packetLabel->setText(QString::number(m_packetSlider->value()));
  m_iterationLabel->setText(QString::number(m_iterationSlider->value()));
}

void CTestParamDlg::OnDataFromFile() {
  // Flips the flag instead of reading the box; the two agree because OnInitDialog starts them
  // equal and each click changes both.
  m_dataFromFile = m_dataFromFile ? 0 : 1;
  m_inFileEdit->setEnabled(m_dataFromFile != 0);
}

void CTestParamDlg::OnBrowse() {
  CQNFileDialog dlg(true, QStringLiteral("txt"), {},
                    CQNFileDialog::kOfnFileMustExist | CQNFileDialog::kOfnHideReadOnly,
                    QString::fromLatin1(kFileFilter), this);
  // On any other result the name already in the edit stays.
  if (dlg.DoModal() != 1) return;
  m_inFile = dlg.GetChosenPath();
  m_inFileEdit->setText(m_inFile);
}

void CTestParamDlg::OnOK() {
  m_packetSize = m_packetSlider->value();
  m_iteration = m_iterationSlider->value();
  // A name typed into the edit counts as much as one chosen by Browse.
  m_inFile = m_inFileEdit->text();
  // Written before accept, so the profile is up to date when DoModal returns. The file name is
  // stored even when the flag is 0.
  WriteTestParams(ZambleProfile(), m_kind.section,
                  {m_packetSize, m_iteration, m_inFile.toStdString(), m_dataFromFile});
  accept();
}
