// Pelloria's About box: the program's name and version, the maker's notice
// and the product's web address as a link, on a grey gradient.
#pragma once

#include <QDialog>

class CTransparentStatic;
class QPushButton;

class CAboutBox : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 100;
  static constexpr int kWidthDlu = 252;
  static constexpr int kHeightDlu = 82;
  explicit CAboutBox(QWidget* parent = nullptr);
  int DoModal() { return exec(); }

  CTransparentStatic* versionText() const { return m_version; }  // 1115
  CTransparentStatic* noticeText() const { return m_notice; }    // 1116
  CTransparentStatic* linkText() const { return m_link; }        // 1117
  QPushButton* okButton() const { return m_ok; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CTransparentStatic* m_version;
  CTransparentStatic* m_link;
  CTransparentStatic* m_notice;
  QPushButton* m_ok;
};
