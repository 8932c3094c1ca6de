/*
 * Builds the frame's actions from one constant table, a row per command id, and keeps them in a
 * map for lookup by id. The constructor walks the table once and turns each row into a QAction
 * parented to the frame; Action() then answers from that map. The map holds plain pointers, so
 * none of them may be used once the frame is gone.
 */
#include "zamble/ui/frame/frame_commands.h"

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>

#include "zamble/ui/frame/command_ids.h"

namespace {

namespace id = zamble_cmd;

struct CommandResource {
  int id;
  const char* text;
  const char* prompt;  // status-bar prompt, or null
  QList<QKeySequence> keys;
  bool checkable;
  // A QAction's shortcut fires only once the action sits on some widget. A row with keys but false
  // here, such as Undo, therefore depends on being put in a menu or toolbar.
  bool frameWide;  // reached by keys without a menu item
};

// Texts of menu 128, prompts of the string table and keys of accelerator
// table 128.
QList<CommandResource> Resources() {
  using K = QKeySequence;
  // Ids must be distinct: a second row with the same id would replace the first in the map while
  // both actions stayed on as the frame's children. The recent-file rows take four consecutive ids
  // from kFileMruFile1, and the last three start without text.
  return {
      {id::kFileNew, "New", nullptr, {K(Qt::CTRL | Qt::Key_N)}, false, true},
      {id::kFileOpen, "Open", nullptr, {K(Qt::CTRL | Qt::Key_O)}, false, true},
      {id::kFileSave, "Save", nullptr, {K(Qt::CTRL | Qt::Key_S)}, false, true},
      {id::kFilePrint, "&Print...", nullptr, {K(Qt::CTRL | Qt::Key_P)}, false, false},
      {id::kFilePrintPreview, "Print Pre&view", nullptr, {}, false, false},
      {id::kFilePrintSetup, "P&rint Setup...", nullptr, {}, false, false},
      {id::kFileMruFile1, "Recent File", nullptr, {}, false, false},
      {id::kFileMruFile1 + 1, "", nullptr, {}, false, false},
      {id::kFileMruFile1 + 2, "", nullptr, {}, false, false},
      {id::kFileMruFile1 + 3, "", nullptr, {}, false, false},
      {id::kRefresh, "&Refresh", "Refresh display do device enumeration", {}, false, false},
      {id::kAppExit, "E&xit", nullptr, {}, false, false},
      {id::kEditUndo,
       "&Undo",
       nullptr,
       {K(Qt::CTRL | Qt::Key_Z), K(Qt::ALT | Qt::Key_Backspace)},
       false,
       false},
      {id::kEditCut,
       "Cu&t",
       nullptr,
       {K(Qt::CTRL | Qt::Key_X), K(Qt::SHIFT | Qt::Key_Delete)},
       false,
       false},
      {id::kEditCopy,
       "&Copy",
       nullptr,
       {K(Qt::CTRL | Qt::Key_C), K(Qt::CTRL | Qt::Key_Insert)},
       false,
       false},
      {id::kEditPaste,
       "&Paste",
       nullptr,
       {K(Qt::CTRL | Qt::Key_V), K(Qt::SHIFT | Qt::Key_Insert)},
       false,
       false},
      {id::kViewToolbar, "&Toolbar", nullptr, {}, true, false},
      {id::kViewStatusBar, "&Status Bar", nullptr, {}, true, false},
      {id::kAutoRefresh, "&Auto Refresh", "Auto refresh when plug/unplug device", {}, true, false},
      {id::kConfigDescriptors,
       "&Config Descriptors",
       "Get Config Descriptor when enumerating",
       {},
       true,
       false},
      {id::kRawString, "&Raw String", "Show Raw data of string descriptor", {}, true, false},
      {id::kLogFolder, "&Log Folder", "Log file location of Test", {}, false, false},
      {id::kAppAbout, "&About Zamble", nullptr, {}, false, false},
      {id::kNextPane, "Next Pane", nullptr, {K(Qt::Key_F6)}, false, true},
      {id::kPrevPane, "Previous Pane", nullptr, {K(Qt::SHIFT | Qt::Key_F6)}, false, true},
  };
}

}  // namespace

FrameCommands::FrameCommands(QMainWindow* frame) {
  for (const CommandResource& r : Resources()) {
    auto* a = new QAction(QString::fromLatin1(r.text), frame);
    a->setData(r.id);
    if (r.prompt != nullptr) a->setStatusTip(QString::fromLatin1(r.prompt));
    // The first key is the primary one that QAction::shortcut() returns: Ctrl+Z for Undo, with
    // Alt+Backspace as the alternative.
    a->setShortcuts(r.keys);
    a->setCheckable(r.checkable);
    if (r.frameWide) frame->addAction(a);
    actions_[r.id] = a;
  }
}

QAction* FrameCommands::Action(int commandId) const {
  // A lookup with operator[] would add a null entry for an unknown id, which All() would then
  // show.
  auto it = actions_.find(commandId);
  return it == actions_.end() ? nullptr : it->second;
}
