// The main frame's commands as actions: menu 128's items, the toolbar's
// buttons and accelerator table 128 share one action per command id. Each
// action carries its id as data, its status-bar prompt and its keys.
#pragma once

#include <QObject>
#include <map>

class QAction;
class QMainWindow;

class FrameCommands {
 public:
  // Makes every command's action, owned by `frame`. Commands reached only by
  // keys (New, Open, Save, next and previous pane) are added to the frame so
  // that their keys work anywhere in it.
  explicit FrameCommands(QMainWindow* frame);

  // The action of a command id, or null.
  QAction* Action(int id) const;
  const std::map<int, QAction*>& All() const { return actions_; }

 private:
  std::map<int, QAction*> actions_;
};
