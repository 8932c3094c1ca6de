/*
 * Builds the About box from fixed dialog-unit positions and offers a context menu that opens it.
 * OK is the default button and ends the modal run through accept.
 */
#include "trellon/station/ui/about_dlg.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "platform/base/string_table.h"
#include "platform/ui/dialog_units.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/ui/station_icons.h"

namespace {
constexpr int kProgramIcon = 128;
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("\xE9\x97\x9C\xE6\x96\xBC Trellon"));
  setFont(plat::ui::DialogFont(QStringLiteral("Times New Roman"), 8));
  // Reads the dialog's font, so setFont has to come first or the units would follow the default
  // font.
  plat::ui::DialogUnits u(font());
  resize(u.Size(170, 62));
  auto* icon = new QLabel(this);
  icon->setPixmap(trellon::StationIcon(kProgramIcon, 32, 32));
  plat::ui::PlaceDialogItem(icon, u, 11, 17, 21, 20);
  auto* name = new QLabel(QStringLiteral("Trellon Version 1.0"), this);
  plat::ui::PlaceDialogItem(name, u, 40, 10, 119, 8);
  m_ok = new QPushButton(QString::fromUtf8("\xE7\xA2\xBA\xE5\xAE\x9A"), this);
  m_ok->setDefault(true);
  plat::ui::PlaceDialogItem(m_ok, u, 113, 41, 50, 14);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

// The menu belongs to owner. If the text is not registered it comes back without an entry. The box
// lives on the stack of the action's handler, which blocks until it is closed.
QMenu* CAboutDlg::MakeContextMenu(QWidget* owner) {
  auto* menu = new QMenu(owner);
  std::string text = plat::LoadString(trellon::sid::kAboutMenu);
  if (!text.empty()) {
    menu->addAction(QString::fromStdString(text), owner, [owner] {
      CAboutDlg about(owner);
      about.DoModal();
    });
  }
  return menu;
}
