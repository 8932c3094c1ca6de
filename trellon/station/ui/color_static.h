// A static text in the normal colours of its colour pair.
#pragma once

#include <QLabel>

#include "trellon/station/run/ctl_color_pair.h"

class CColorStatic : public QLabel, public trellon::CtlColorPair {
  Q_OBJECT

 public:
  explicit CColorStatic(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
