/*
 * Builds the main window and links device notices to the bus tree. The constructor creates the
 * views before it registers the notice listener, because OnDeviceChange works on the tree. Notices
 * are queued to the frame's thread and there refresh the tree at once or arm its timer. The frame
 * owns the view options, and the tree gets a pointer to them.
 */
#include "zamble/ui/main_frame.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>

#include "platform/ui/sim_marker.h"
#include "zamble/ui/ctrl_ex_view.h"
#include "zamble/ui/left_view.h"
#include "zamble/ui/param_dlg.h"

namespace {

// The frame opens at the system's default place; this size leaves room for
// the 400-pixel tree and the descriptor list beside it.
constexpr int kInitialWidth = 1000;
constexpr int kInitialHeight = 700;
constexpr uint32_t kNodesChangedDelayMs = 1500;
constexpr unsigned kRefreshTimer = 2;

}  // namespace

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  plat::ui::SetMarkedWindowTitle(this, QString::fromLatin1(kCaption));
  resize(kInitialWidth, kInitialHeight);
  CreateMenus();
  OnCreateClient();
  if (std::shared_ptr<plat::dev::DeviceBackend> b = plat::dev::backend()) {
    // Notices come on a backend thread; the frame takes them on its own.
    QPointer<CMainFrame> self(this);
    // The kind is copied because the queued call runs after the listener has returned. The frame
    // may be gone by then, so self is tested again inside it.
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
  // -1 means that no listener was registered. The backend is fetched again and may be null by now.
  if (noticeListener_ >= 0) {
    if (std::shared_ptr<plat::dev::DeviceBackend> b = plat::dev::backend()) {
      b->RemoveNoticeListener(noticeListener_);
    }
  }
}

bool CMainFrame::OnCreateClient() {
  splitter_ = new QSplitter(Qt::Horizontal, this);
  // The list is made first because the tree's constructor takes it. That would put the list in
  // pane 0, so the tree is inserted there afterwards.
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
  QMenu* params = menuBar()->addMenu(QStringLiteral("Parameters"));
  QAction* logFolder = params->addAction(QStringLiteral("&Log Folder"));
  logFolder->setData(kIdLogFolder);
  logFolder->setStatusTip(QStringLiteral("Log file location of Test"));
  connect(logFolder, &QAction::triggered, this, [this] { OnLogFolder(); });
}

// Searches one level below the menu bar and returns the first match. An action without data reads
// as id 0, so 0 is no usable command id.
QAction* CMainFrame::CommandAction(int id) const {
  for (QAction* menu : menuBar()->actions()) {
    if (!menu->menu()) continue;
    for (QAction* a : menu->menu()->actions()) {
      if (a->data().toInt() == id) return a;
    }
  }
  return nullptr;
}

void CMainFrame::OnLogFolder() {
  CParamDlg dlg(this);
  dlg.DoModal();
}

void CMainFrame::OnRefresh() {
  leftView_->RefreshTree();
}

void CMainFrame::OnDeviceChange(plat::dev::NoticeKind kind) {
  // With automatic refresh off the notice is dropped, not kept for later.
  if (!options_.autoRefresh) return;
  if (kind == plat::dev::NoticeKind::kNodesChanged) {
    leftView_->ArmTimer(kNodesChangedDelayMs, kRefreshTimer);
  } else {
    leftView_->RefreshTree();
  }
}
