// Dialog 100, "About Zamble": the application icon, the version text and OK.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 100;
  static constexpr const char* kCaption = "About Zamble";
  static constexpr const char* kVersionText = "Zamble Version 1.0";

  explicit CAboutDlg(QWidget* parent = nullptr);

  // Runs the dialog: kIdOk when it ends.
  int DoModal();

  QLabel* Icon() const { return icon_; }
  QLabel* VersionText() const { return text_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  QLabel* icon_;
  QLabel* text_;
  QPushButton* ok_;
};
