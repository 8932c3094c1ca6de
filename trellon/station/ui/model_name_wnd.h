// A window class of the model-name helpers: it has its own message handling
// and no handlers, fields or behaviour of its own.
#pragma once

#include <QWidget>

class CModelNameWnd : public QWidget {
  Q_OBJECT

 public:
  explicit CModelNameWnd(QWidget* parent = nullptr);
};
