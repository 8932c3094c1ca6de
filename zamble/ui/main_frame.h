// The bench's main frame: the splitter with the bus tree on the left and the
// descriptor list beside it. The program ends when it closes.
#pragma once

#include <QMainWindow>

#include "platform/device/backend.h"
#include "zamble/ui/view_options.h"

class CCtrlExView;
class CLeftView;
class QAction;
class QSplitter;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // The frame's title: the document's name, then the window title of the
  // document template.
  static constexpr const char* kCaption = "Zamble - Orlendt USB Test Utility";
  // The application title, the caption of the program's message boxes.
  static constexpr const char* kAppTitle = "Orlendt Zamble Test";
  static constexpr int kTreeWidth = 400;
  static constexpr int kIdLogFolder = 32779;

  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  CLeftView* LeftView() const { return leftView_; }
  CCtrlExView* ListView() const { return listView_; }
  ZambleViewOptions& Options() { return options_; }

  // A device-change notice: with automatic refresh on, an arrival or removal
  // walks the bus at once, a change of the device nodes 1.5 s later.
  void OnDeviceChange(plat::dev::NoticeKind kind);
  void OnRefresh();
  // Runs the parameters dialog.
  void OnLogFolder();
  // The menu command with the id, or null.
  QAction* CommandAction(int id) const;

 private:
  bool OnCreateClient();
  void CreateMenus();

  ZambleViewOptions options_;
  QSplitter* splitter_ = nullptr;
  CCtrlExView* listView_ = nullptr;
  CLeftView* leftView_ = nullptr;
  int noticeListener_ = -1;
};
