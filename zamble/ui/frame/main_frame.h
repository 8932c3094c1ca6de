// The bench's main frame: menu 128, toolbar 128, the status bar and the
// splitter with the bus tree on the left and the descriptor list beside it.
// It keeps the three view options in the user's profile. The program ends
// when it closes.
#pragma once

#include <QMainWindow>
#include <array>
#include <memory>
#include <string>

#include "platform/device/backend.h"
#include "zamble/ui/frame/command_ids.h"
#include "zamble/ui/frame/recent_file_list.h"
#include "zamble/ui/frame/view_options.h"
#include "zamble/ui/frame/view_options_profile.h"
#include "zamble/ui/frame/zamble_doc.h"

class CCtrlExView;
class CLeftView;
class FrameCommands;
class FramePrinting;
class QAction;
class QLabel;
class QSplitter;
class QToolBar;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // The frame's title: the document's name, then the window title of the
  // document template.
  static constexpr const char* kCaption = "Zamble - Orlendt USB Test Utility";
  // The application title, the caption of the program's message boxes.
  static constexpr const char* kAppTitle = "Orlendt Zamble Test";
  // The window title of the document template.
  static constexpr const char* kDocTemplateTitle = "Orlendt USB Test Utility";
  static constexpr int kTreeWidth = 400;
  static constexpr int kIdLogFolder = zamble_cmd::kLogFolder;
  static constexpr int kIdToolBar = 0xE800;
  static constexpr int kIdStatusBar = 0xE801;
  // The message pane's text while no prompt is shown.
  static constexpr const char* kIdleMessage = "Ready";

  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  CLeftView* LeftView() const { return leftView_; }
  CCtrlExView* ListView() const { return listView_; }
  ZambleViewOptions& Options() { return options_; }
  QToolBar* ToolBar() const { return toolBar_; }
  // The message pane, then the CAP, NUM and SCRL indicators.
  const std::array<QLabel*, 4>& Indicators() const { return indicators_; }
  // Each lock pane shows its name while its key is on, and is blank when
  // it is off or no source tells; a timer calls it four times a second.
  void UpdateLockPanes();

  // A device-change notice: with automatic refresh on, an arrival or removal
  // walks the bus at once, a change of the device nodes 1.5 s later.
  void OnDeviceChange(plat::dev::NoticeKind kind);
  void OnRefresh();
  // Runs the parameters dialog.
  void OnLogFolder();
  // Runs the About dialog.
  void OnAppAbout();
  // Inverts an option and keeps its new value in the profile; it takes
  // effect at the next refresh, selection or device-change notice.
  void OnToggleOption(ViewOption option);
  // Saves the document (an empty file), asking for its name the first time.
  void OnFileSave();
  // Opens the document of a file (which stores nothing): false, after a
  // message, when the file cannot be opened.
  bool OpenDocumentFile(const std::string& path);
  // Opens the recent file at `index` of the list; a file that cannot be
  // opened is reported and leaves the list.
  void OnOpenRecentFile(size_t index);
  CZambleDoc& Document() { return doc_; }
  // The command with the id (menu item, toolbar button or key), or null.
  QAction* CommandAction(int id) const;
  // The print commands and the program's printer.
  FramePrinting& Printing() { return *printing_; }

 private:
  void OnCreate();
  bool OnCreateClient();
  void CreateMenus();
  void ConnectCommands();
  // Sets the check marks from the options and the bars' visibility.
  void UpdateCommandUi();
  void UpdateTitle();
  void UpdateRecentFileMenu();
  // The document now has the file `path`: title and recent-file list follow.
  void DocumentNamed(const std::string& path);
  // Moves the focus to the other pane of the splitter.
  void OnNextPane();

  ZambleViewOptions options_;
  CZambleDoc doc_;
  RecentFileList recentFiles_;
  std::unique_ptr<FrameCommands> commands_;
  std::unique_ptr<FramePrinting> printing_;
  QToolBar* toolBar_ = nullptr;
  std::array<QLabel*, 4> indicators_{};
  QSplitter* splitter_ = nullptr;
  CCtrlExView* listView_ = nullptr;
  CLeftView* leftView_ = nullptr;
  int noticeListener_ = -1;
};
