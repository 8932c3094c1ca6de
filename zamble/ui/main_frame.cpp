#include "zamble/ui/main_frame.h"

#include "platform/ui/sim_marker.h"

namespace {

// The frame opens at the system's default place; this size leaves room for
// the 400-pixel tree and the descriptor list beside it.
constexpr int kInitialWidth = 1000;
constexpr int kInitialHeight = 700;

}  // namespace

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  plat::ui::SetMarkedWindowTitle(this, QString::fromLatin1(kCaption));
  resize(kInitialWidth, kInitialHeight);
}
