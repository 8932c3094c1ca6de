#include "zamble/ui/frame/main_frame.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/ui/sim_marker.h"
#include "zamble/ui/frame/about_dlg.h"
#include "zamble/ui/frame/ctrl_ex_view.h"
#include "zamble/ui/frame/frame_commands.h"
#include "zamble/ui/frame/frame_images.h"
#include "zamble/ui/frame/frame_printing.h"
#include "zamble/ui/frame/left_view.h"
#include "zamble/ui/frame/lock_keys.h"
#include "zamble/ui/frame/qn_file_dialog.h"
#include "zamble/ui/frame/zamble_profile.h"
#include "zamble/ui/testdlg/param_dlg.h"

namespace {

namespace id = zamble_cmd;

// The frame opens at the system's default place; this size leaves room for
// the 400-pixel tree and the descriptor list beside it.
constexpr int kInitialWidth = 1000;
constexpr int kInitialHeight = 700;
constexpr uint32_t kNodesChangedDelayMs = 1500;
constexpr unsigned kRefreshTimer = 2;
// The lock-key panes' names and how often they look at the keys.
constexpr const char* kLockPanes[] = {"CAP", "NUM", "SCRL"};
constexpr int kLockPollMs = 250;

// Toolbar 128; 0 is a separator.
constexpr int kToolbarButtons[] = {id::kFileNew,   id::kFileOpen,
                                   id::kFileSave,  0,
                                   id::kEditCut,   id::kEditCopy,
                                   id::kEditPaste, 0,
                                   id::kFilePrint, 0,
                                   id::kAppAbout};

struct Popup {
  const char* title;
  std::initializer_list<int> items;
};

// Menu 128.
const Popup kMenu[] = {
    {"&File",
     {id::kFilePrint, id::kFilePrintPreview, id::kFilePrintSetup, 0, id::kFileMruFile1,
      id::kFileMruFile1 + 1, id::kFileMruFile1 + 2, id::kFileMruFile1 + 3, 0, id::kRefresh, 0,
      id::kAppExit}},
    {"&Edit", {id::kEditUndo, 0, id::kEditCut, id::kEditCopy, id::kEditPaste}},
    {"&View", {id::kViewToolbar, id::kViewStatusBar}},
    {"&Option", {id::kAutoRefresh, id::kConfigDescriptors, id::kRawString}},
    {"Parameters", {id::kLogFolder}},
    {"&Help", {id::kAppAbout}},
};

struct OptionCommand {
  int id;
  ViewOption option;
};

const OptionCommand kOptionCommands[] = {
    {id::kAutoRefresh, ViewOption::kAutoRefresh},
    {id::kConfigDescriptors, ViewOption::kConfigDescriptors},
    {id::kRawString, ViewOption::kRawString},
};

}  // namespace

CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent),
      options_(ReadViewOptions(ZambleProfile())),
      commands_(std::make_unique<FrameCommands>(this)),
      printing_(std::make_unique<FramePrinting>(this, [this] {
        return leftView_ != nullptr ? QString::fromStdString(leftView_->ViewText()) : QString();
      })) {
  recentFiles_.ReadList(ZambleProfile());
  UpdateTitle();
  setWindowIcon(AppIconImage());
  resize(kInitialWidth, kInitialHeight);
  OnCreate();
  CreateMenus();
  OnCreateClient();
  ConnectCommands();
  UpdateCommandUi();
  UpdateRecentFileMenu();
  if (std::shared_ptr<plat::dev::DeviceBackend> b = plat::dev::backend()) {
    // Notices come on a backend thread; the frame takes them on its own.
    QPointer<CMainFrame> self(this);
    noticeListener_ = b->AddNoticeListener([self](const plat::dev::DeviceNotice& notice) {
      QMetaObject::invokeMethod(
          self.data(),
          [self, kind = notice.kind] {
            if (self) self->OnDeviceChange(kind);
          },
          Qt::QueuedConnection);
    });
  }
}

CMainFrame::~CMainFrame() {
  if (noticeListener_ >= 0) {
    if (std::shared_ptr<plat::dev::DeviceBackend> b = plat::dev::backend()) {
      b->RemoveNoticeListener(noticeListener_);
    }
  }
}

void CMainFrame::OnCreate() {
  // A flat toolbar with a gripper and tool tips, dockable on any side.
  toolBar_ = new QToolBar(QStringLiteral("Standard"), this);
  toolBar_->setObjectName(QStringLiteral("toolbar%1").arg(kIdToolBar));
  toolBar_->setIconSize(QSize(16, 15));
  toolBar_->setMovable(true);
  toolBar_->setFloatable(true);
  toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
  for (int button : kToolbarButtons) {
    if (button == 0) {
      toolBar_->addSeparator();
      continue;
    }
    QAction* a = commands_->Action(button);
    a->setIcon(ToolbarButtonImage(button));
    a->setIconVisibleInMenu(false);  // the pictures belong to the toolbar
    toolBar_->addAction(a);
  }
  addToolBar(Qt::TopToolBarArea, toolBar_);

  // The message pane takes the room left; prompts of the commands show in
  // it while the pointer is over them.
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("statusbar%1").arg(kIdStatusBar));
  indicators_[0] = new QLabel(QString::fromLatin1(kIdleMessage), bar);
  bar->addWidget(indicators_[0], 1);
  for (size_t i = 0; i < 3; ++i) {
    auto* pane = new QLabel(bar);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setAlignment(Qt::AlignCenter);
    // As wide as its name, which it shows while its lock key is on.
    pane->setMinimumWidth(
        pane->fontMetrics().horizontalAdvance(QString::fromLatin1(kLockPanes[i])) +
        2 * pane->frameWidth() + 6);
    bar->addPermanentWidget(pane);
    indicators_[i + 1] = pane;
  }
  UpdateLockPanes();
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, [this] { UpdateLockPanes(); });
  poll->start(kLockPollMs);
}

void CMainFrame::UpdateLockPanes() {
  const std::optional<LockKeys> keys = ReadLockKeys();
  const bool on[3] = {keys && keys->caps, keys && keys->num, keys && keys->scroll};
  for (size_t i = 0; i < 3; ++i) {
    const QString text = on[i] ? QString::fromLatin1(kLockPanes[i]) : QString();
    if (indicators_[i + 1]->text() != text) indicators_[i + 1]->setText(text);
  }
}

bool CMainFrame::OnCreateClient() {
  splitter_ = new QSplitter(Qt::Horizontal, this);
  listView_ = new CCtrlExView(splitter_);
  leftView_ = new CLeftView(listView_, &options_, splitter_);
  // The tree is pane 0, the list pane 1.
  splitter_->insertWidget(0, leftView_);
  splitter_->setSizes({kTreeWidth, kInitialWidth - kTreeWidth});
  setCentralWidget(splitter_);
  listView_->OnInitialUpdate();
  leftView_->OnInitialUpdate();
  return true;
}

void CMainFrame::CreateMenus() {
  for (const Popup& popup : kMenu) {
    QMenu* menu = menuBar()->addMenu(QString::fromLatin1(popup.title));
    for (int item : popup.items) {
      if (item == 0) {
        menu->addSeparator();
      } else {
        menu->addAction(commands_->Action(item));
      }
    }
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandUi(); });
  }
}

void CMainFrame::ConnectCommands() {
  // New and Open have empty handlers: once the window is up they do nothing.
  // The Edit commands have no handler in the live windows and stay disabled.
  for (int cmd : {id::kEditUndo, id::kEditCut, id::kEditCopy, id::kEditPaste}) {
    commands_->Action(cmd)->setEnabled(false);
  }
  auto on = [this](int cmd, auto handler) {
    connect(commands_->Action(cmd), &QAction::triggered, this, handler);
  };
  // Print and Print Preview take the descriptor view's text.
  on(id::kFilePrint, [this] { printing_->OnFilePrint(); });
  on(id::kFilePrintPreview, [this] { printing_->OnFilePrintPreview(); });
  on(id::kFilePrintSetup, [this] { printing_->OnFilePrintSetup(); });
  on(id::kFileSave, [this] { OnFileSave(); });
  for (size_t i = 0; i < RecentFileList::kSize; ++i) {
    on(id::kFileMruFile1 + static_cast<int>(i), [this, i] { OnOpenRecentFile(i); });
  }
  on(id::kRefresh, [this] { OnRefresh(); });
  on(id::kAppExit, [this] { close(); });
  on(id::kLogFolder, [this] { OnLogFolder(); });
  on(id::kAppAbout, [this] { OnAppAbout(); });
  on(id::kNextPane, [this] { OnNextPane(); });
  on(id::kPrevPane, [this] { OnNextPane(); });
  on(id::kViewToolbar, [this](bool checked) { toolBar_->setVisible(checked); });
  on(id::kViewStatusBar, [this](bool checked) { statusBar()->setVisible(checked); });
  for (const OptionCommand& c : kOptionCommands) {
    on(c.id, [this, option = c.option] { OnToggleOption(option); });
  }
}

void CMainFrame::UpdateCommandUi() {
  for (const OptionCommand& c : kOptionCommands) {
    commands_->Action(c.id)->setChecked(ViewOptionValue(options_, c.option));
  }
  commands_->Action(id::kViewToolbar)->setChecked(!toolBar_->isHidden());
  commands_->Action(id::kViewStatusBar)->setChecked(!statusBar()->isHidden());
}

QAction* CMainFrame::CommandAction(int commandId) const {
  return commands_->Action(commandId);
}

void CMainFrame::OnToggleOption(ViewOption option) {
  ToggleViewOption(ZambleProfile(), options_, option);
  UpdateCommandUi();
}

void CMainFrame::OnNextPane() {
  // With two panes the next and the previous one are the same.
  if (leftView_->hasFocus()) {
    listView_->setFocus(Qt::TabFocusReason);
  } else {
    leftView_->setFocus(Qt::TabFocusReason);
  }
}

void CMainFrame::OnLogFolder() {
  CParamDlg dlg(this);
  dlg.DoModal();
}

void CMainFrame::OnAppAbout() {
  CAboutDlg dlg(this);
  dlg.DoModal();
}

void CMainFrame::UpdateTitle() {
  plat::ui::SetMarkedWindowTitle(
      this, QString::fromStdString(doc_.GetTitle() + " - " + kDocTemplateTitle));
}

void CMainFrame::UpdateRecentFileMenu() {
  const std::vector<std::string>& files = recentFiles_.Entries();
  for (size_t i = 0; i < RecentFileList::kSize; ++i) {
    QAction* a = commands_->Action(id::kFileMruFile1 + static_cast<int>(i));
    if (i < files.size()) {
      // An "&" of the path is shown as itself, not as a mnemonic.
      QString shown =
          QString::fromStdString(files[i]).replace(QLatin1Char('&'), QStringLiteral("&&"));
      a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
      a->setEnabled(true);
      a->setVisible(true);
    } else if (i == 0) {
      // An empty list shows its place, disabled.
      a->setText(QStringLiteral("Recent File"));
      a->setEnabled(false);
      a->setVisible(true);
    } else {
      a->setVisible(false);
    }
  }
}

void CMainFrame::DocumentNamed(const std::string& path) {
  doc_.SetPathName(path);
  UpdateTitle();
  recentFiles_.Add(path);
  recentFiles_.WriteList(ZambleProfile());
  UpdateRecentFileMenu();
}

void CMainFrame::OnFileSave() {
  std::string path = doc_.GetPathName();
  if (path.empty()) {
    CQNFileDialog dlg(false, QString(), QString::fromStdString(doc_.GetTitle()),
                      CQNFileDialog::kOfnHideReadOnly | CQNFileDialog::kOfnOverwritePrompt,
                      QStringLiteral("All Files (*.*)|*.*||"), this);
    if (dlg.DoModal() != 1) return;
    path = dlg.GetChosenPath().toStdString();
  }
  std::string error;
  if (!doc_.OnSaveDocument(path, &error)) {
    plat::MessageBox(plat::Format("Failed to save document.\n%s", error.c_str()), {},
                     plat::kMbOk | plat::kMbIconWarning);
    return;
  }
  DocumentNamed(path);
}

bool CMainFrame::OpenDocumentFile(const std::string& path) {
  std::string error;
  if (!doc_.OnOpenDocument(path, &error)) {
    plat::MessageBox(plat::Format("Failed to open document.\n%s", error.c_str()), {},
                     plat::kMbOk | plat::kMbIconWarning);
    return false;
  }
  DocumentNamed(path);
  // A document opened anew shows the bus of now. The views' first-time set-up
  // is not run again: the tree's would forget its root without clearing it
  // and show a second tree beside the first.
  leftView_->RefreshTree();
  return true;
}

void CMainFrame::OnOpenRecentFile(size_t index) {
  if (index >= recentFiles_.Entries().size()) return;
  if (OpenDocumentFile(recentFiles_.Entries()[index])) return;
  recentFiles_.Remove(index);
  recentFiles_.WriteList(ZambleProfile());
  UpdateRecentFileMenu();
}

void CMainFrame::OnRefresh() {
  leftView_->RefreshTree();
}

void CMainFrame::OnDeviceChange(plat::dev::NoticeKind kind) {
  if (!options_.autoRefresh) return;
  if (kind == plat::dev::NoticeKind::kNodesChanged) {
    leftView_->ArmTimer(kNodesChangedDelayMs, kRefreshTimer);
  } else {
    leftView_->RefreshTree();
  }
}
