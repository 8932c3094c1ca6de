// The main dialog as the host of its scaling and placement: control
// rectangles by id in screen coordinates, with a window rectangle that lies
// (7, caption + 7) outside the client area, as the placement arithmetic
// expects whatever frame the window system draws.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>

#include "trellon/station/ui/dialog_layout.h"

namespace trellon {

class QtLayoutHost : public LayoutHost {
 public:
  explicit QtLayoutHost(QWidget* dialog) : m_dialog(dialog) {}

  void AddControl(int id, QWidget* control) { m_controls[id] = control; }
  QWidget* Control(int id) const;

  int FullScreenWidth() override;
  int FullScreenHeight() override;
  int CaptionHeight() override;
  int BorderWidth() override { return 1; }
  int BorderHeight() override { return 1; }
  WinRect WindowRect() override;
  void MoveWindow(const WinRect& screen) override;
  bool ControlScreenRect(int id, WinRect* out) override;
  void MoveControl(int id, const WinRect& client) override;

 private:
  QWidget* m_dialog;
  std::map<int, QPointer<QWidget>> m_controls;
};

}  // namespace trellon
