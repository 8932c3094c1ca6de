// A value text on a page: no background of its own, optionally bold, and in
// link mode a text that opens itself when clicked.
#pragma once

#include <QLabel>

class CTransparentStatic : public QLabel {
  Q_OBJECT

 public:
  explicit CTransparentStatic(QWidget* parent = nullptr);
  void SetBold(bool bold);
  void SetText(const QString& text) { setText(text); }
  void SetLinkMode(bool on);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool m_link = false;
};
