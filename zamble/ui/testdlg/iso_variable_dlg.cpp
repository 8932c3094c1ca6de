/*
 * Runs a modal dialog in which two disabled edits show sizes worked out from two typed numbers.
 * Timer ticks read the typed edits into the members, compute the sizes from them, and have
 * ShowMembers write all four back. DoModal fills the edits before the timer starts, OnOK reads
 * them afresh with a range check, and done stops the timer. The caller must set m_maxPacketSize
 * first, since the ticks compute from it.
 */
#include "zamble/ui/testdlg/iso_variable_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/ui/dialog_units.h"
#include "zamble/test/iso_measure.h"
#include "zamble/ui/testdlg/ddx_validation.h"

namespace {

constexpr unsigned kRecomputeTimer = 0;
// The largest uint32_t, so of the values the members can hold, the range check in OnOK refuses
// only 0.
constexpr uint32_t kMaxCount = 4294967295u;

}  // namespace

CIsoVariableDlg::CIsoVariableDlg(QWidget* parent)
    : QDialog(parent), timers_(this, [this](unsigned) { OnTimer(); }) {
  setWindowTitle(QStringLiteral("Input Isochronous Test"));
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  plat::ui::DialogUnits u(font());
  resize(u.Size(222, 112));
  // Labels start 2 units below the top of their edit, so the 8-unit text sits near the middle of
  // the 14-unit box. The dialog is the parent of these widgets, so Qt deletes them with it.
  auto addRow = [&](const char* label, int y, bool enabled, const char* unit) {
    auto* text = new QLabel(QString::fromLatin1(label), this);
    plat::ui::PlaceDialogItem(text, u, 10, y + 2, 90, 8);
    auto* edit = new QLineEdit(this);
    edit->setEnabled(enabled);
    plat::ui::PlaceDialogItem(edit, u, 104, y, 70, 14);
    if (unit != nullptr) {
      auto* units = new QLabel(QString::fromLatin1(unit), this);
      plat::ui::PlaceDialogItem(units, u, 178, y + 2, 30, 8);
    }
    return edit;
  };
  countEdit_ = addRow("Isochronous Test times", 8, true, nullptr);
  framesEdit_ = addRow("Each Time Frame Number", 26, true, nullptr);
  sizeEdit_ = addRow("Each Time Transfer Size", 44, false, "KByte");
  totalEdit_ = addRow("Total Transfer Size", 62, false, "KByte");
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  plat::ui::PlaceDialogItem(ok, u, 48, 88, 50, 14);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  plat::ui::PlaceDialogItem(cancel, u, 124, 88, 50, 14);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CIsoVariableDlg::ShowMembers() {
  countEdit_->setText(QString::fromStdString(plat::Format("%u", m_transferCount)));
  framesEdit_->setText(QString::fromStdString(plat::Format("%u", m_framesPerTransfer)));
  sizeEdit_->setText(QString::fromStdString(zamble::FloatFieldText(m_transferSizeKb)));
  totalEdit_->setText(QString::fromStdString(zamble::DoubleFieldText(m_totalSizeKb)));
}

int CIsoVariableDlg::DoModal() {
  ShowMembers();
  timers_.SetTimer(kRecomputeTimer, kRecomputeMs);
  return exec();
}

void CIsoVariableDlg::OnTimer() {
  const std::string frames = framesEdit_->text().toStdString();
  const std::string count = countEdit_->text().toStdString();
  // An edit that has just been cleared for retyping must be left alone; ShowMembers would put a
  // number back into it.
  if (frames.empty() || count.empty()) return;
  m_framesPerTransfer = zamble::LeadingDecimal(frames);
  uint64_t bytes =
      zamble::IsoTransferSize(static_cast<uint32_t>(m_maxPacketSize), m_framesPerTransfer);
  // For example, 1536 bytes become 1.5 KB, and a count of 10 then makes a total of 15 KB.
  m_transferSizeKb = static_cast<float>(static_cast<double>(bytes) / 1024.0);
  m_transferCount = zamble::LeadingDecimal(count);
  m_totalSizeKb = static_cast<double>(m_transferCount) * static_cast<double>(m_transferSizeKb);
  ShowMembers();
}

void CIsoVariableDlg::OnOK() {
  std::string message;
  uint32_t count = 0, frames = 0;
  // The first bad field ends the check with its message and takes the focus. OnOK sets no member
  // until both fields have passed.
  if (!zamble::ReadUIntField(countEdit_->text().toStdString(), 1, kMaxCount, &count, &message)) {
    plat::MessageBox(message, {}, plat::kMbOk | plat::kMbIconWarning);
    countEdit_->setFocus();
    return;
  }
  if (!zamble::ReadUIntField(framesEdit_->text().toStdString(), 1, kMaxCount, &frames, &message)) {
    plat::MessageBox(message, {}, plat::kMbOk | plat::kMbIconWarning);
    framesEdit_->setFocus();
    return;
  }
  m_transferCount = count;
  m_framesPerTransfer = frames;
  accept();
}

// In QDialog, accepting, rejecting and closing all end up here, so one KillTimer covers each way
// out.
void CIsoVariableDlg::done(int result) {
  timers_.KillTimer(kRecomputeTimer);
  QDialog::done(result);
}
