// The station's About box: the program icon, its name and version, OK. It
// is reached from the context menu of the main dialog's free area, the
// nearest the program owns to a window menu.
#pragma once

#include <QDialog>

class QMenu;
class QPushButton;

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 100;
  explicit CAboutDlg(QWidget* parent = nullptr);
  int DoModal() { return exec(); }
  QPushButton* okButton() const { return m_ok; }

  // The context menu of the main dialog's free area: one item, string 101,
  // that runs the About box modally over `owner`.
  static QMenu* MakeContextMenu(QWidget* owner);

 private:
  QPushButton* m_ok;
};
