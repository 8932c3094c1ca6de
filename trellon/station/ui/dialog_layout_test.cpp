/*
 * Checks the scaling and placement arithmetic against an in-memory window. Each test sets the
 * host's screen size or window rectangle, calls ScaleToScreen() or OnSize(), then reads back the
 * control map, the move counter and the layout record. OnSize() gets its new size as arguments and
 * the host's window does not follow them, so tests that expect a new placement set the rectangle
 * first. Sizing has no effect until a test clears sizingSuspended.
 */
#include "trellon/station/ui/dialog_layout.h"

#include <gtest/gtest.h>

#include <map>

namespace trellon {
namespace {

constexpr int kCaption = 18;

// A window whose controls live at client rectangles; the client area starts
// (7, caption + 7) inside the window rectangle.
class FakeHost : public LayoutHost {
 public:
  int FullScreenWidth() override { return screenW; }
  int FullScreenHeight() override { return screenH; }
  int CaptionHeight() override { return kCaption; }
  int BorderWidth() override { return 1; }
  int BorderHeight() override { return 1; }
  WinRect WindowRect() override { return window; }
  void MoveWindow(const WinRect& r) override { window = r; }
  // Controls are stored in client coordinates, so the screen rectangle follows the current window;
  // an unknown id returns false and leaves *out untouched.
  bool ControlScreenRect(int id, WinRect* out) override {
    auto it = client.find(id);
    if (it == client.end()) return false;
    const WinRect& c = it->second;
    const int dx = window.left + 7, dy = window.top + kCaption + 7;
    *out = {c.left + dx, c.top + dy, c.right + dx, c.bottom + dy};
    return true;
  }
  // A move to the same rectangle counts too, so zero moves shows that placement was skipped.
  void MoveControl(int id, const WinRect& r) override {
    client[id] = r;
    ++moves;
  }

  int screenW = 1024;
  int screenH = 726;
  // Fits the reference client area exactly: 1024 + 2 * 7 = 1038 wide, 726 + 18 + 2 * 7 = 758 high.
  WinRect window{0, 0, 1038, 758};
  std::map<int, WinRect> client;
  int moves = 0;
};

class DialogLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int id = 1001; id <= 1028; ++id) host.client[id] = {100, 50, 300, 150};
    host.client[1097] = {900, 5, 950, 20};
    for (int id = 1072; id <= 1087; ++id) host.client[id] = {10, 200, 150, 280};
  }
  DialogLayout layout;
  FakeHost host;
  // Holds references to the two members above, so it stays declared after them.
  DialogScaling scaling{layout, host};
};

TEST_F(DialogLayoutTest, ReferenceWidthOrNoWidthLeavesTheTemplateButRecords) {
  for (int width : {1024, 0}) {
    DialogLayout fresh;
    DialogScaling s(fresh, host);
    host.screenW = width;
    s.ScaleToScreen();
    EXPECT_EQ(host.moves, 0);
    EXPECT_EQ(host.window, (WinRect{0, 0, 1038, 758}));
    EXPECT_EQ(fresh.recorded & 1, 1);
    // Entry 1 belongs to controlIds[1]; its left is 100 + 7 and its top 50 + 18 + 7.
    EXPECT_EQ(fresh.normalRects[1], (WinRect{107, 75, 307, 175}));  // 1006 on screen
    EXPECT_EQ(s.WindowRectAfterPlacement(), host.window);
  }
}

TEST_F(DialogLayoutTest, SmallerScreenScalesTheDialogAndTheTwentySixControls) {
  host.screenW = 800;
  host.screenH = 573;
  scaling.ScaleToScreen();
  // Window: right 1038 * 800/1024, bottom (758 - 18) * 573/726 + 0 + 18 + 4.
  EXPECT_EQ(host.window, (WinRect{0, 0, 810, 606}));
  EXPECT_EQ(host.moves, 26);
  // A control 200 x 100 at client (100, 50).
  const WinRect& start = host.client[1004];
  // Quotients are cut, not rounded: 100 * 800 / 1024 = 78.1, 50 * 573 / 726 = 39.5, and the height
  // 100 * 573 / 726 = 78.9 becomes 78.
  EXPECT_EQ(start.left, 78);
  EXPECT_EQ(start.top, 39);
  EXPECT_EQ(start.Width(), 156);
  EXPECT_EQ(start.Height(), 78);
  // The Settings button and the status labels stay.
  EXPECT_EQ(host.client[1002], (WinRect{100, 50, 300, 150}));
  EXPECT_EQ(host.client[1072], (WinRect{10, 200, 150, 280}));
  EXPECT_EQ(scaling.LastScaleArgs().newWidth, 800);
  EXPECT_EQ(scaling.LastScaleArgs().refHeight, 726);
}

TEST_F(DialogLayoutTest, SizingWaitsUntilStartUpHasEnded) {
  scaling.ScaleToScreen();
  scaling.OnSize(kSizeMaximized, 1400, 900);
  EXPECT_EQ(host.moves, 0);
  layout.sizingSuspended = 0;
  scaling.OnSize(kSizeMinimized, 0, 0);
  EXPECT_EQ(host.moves, 0);
}

TEST_F(DialogLayoutTest, FirstMaximiseRecordsLaterOnesReplay) {
  scaling.ScaleToScreen();
  layout.sizingSuspended = 0;
  // Window width less one border pixel on each side; 200 * 1400 / 1036 then gives a width of 270.
  const int refW = 1038 - 2;
  host.window = {-4, -4, 1400, 900};
  scaling.OnSize(kSizeMaximized, 1400, 870);
  EXPECT_EQ(layout.recorded, 3);
  const WinRect maximised = host.client[1004];
  EXPECT_EQ(maximised.Width(), 200 * 1400 / refW);
  // Restore, then maximise again: the recorded placement comes back even
  // though the control was moved meanwhile.
  host.window = {0, 0, 1038, 758};
  scaling.OnSize(kSizeRestored, 1024, 726);
  // A fresh computation would scale this tiny rectangle, so the equality below can only come from
  // the recorded table.
  host.client[1004] = {1, 1, 2, 2};
  host.window = {-4, -4, 1400, 900};
  scaling.OnSize(kSizeMaximized, 1400, 870);
  EXPECT_EQ(host.client[1004], maximised);
}

TEST_F(DialogLayoutTest, RestorePutsControlsBackWhereverTheDialogWasMoved) {
  host.window = {50, 40, 1088, 798};
  scaling.ScaleToScreen();
  layout.sizingSuspended = 0;
  const WinRect start = host.client[1006];
  host.window = {-4, -4, 1400, 900};
  scaling.OnSize(kSizeMaximized, 1400, 870);
  EXPECT_NE(host.client[1006], start);
  // The table holds 1006 at screen left 50 + 7 + 100 = 157, but client left 100 is now screen 407,
  // so the replay must allow for the recorded origin.
  host.window = {300, 200, 1338, 958};
  scaling.OnSize(kSizeRestored, 1024, 726);
  EXPECT_EQ(host.client[1006], start);
  EXPECT_EQ(host.client[1012], (WinRect{100, 50, 300, 150}));
}

TEST_F(DialogLayoutTest, RestoreToTheReferenceWidthChangesNothing) {
  scaling.ScaleToScreen();
  layout.sizingSuspended = 0;
  const int refW = 1038 - 2;
  // The width alone decides here: 1036 is the reference, and the height of 700 causes no move.
  scaling.OnSize(kSizeRestored, refW, 700);
  EXPECT_EQ(host.moves, 0);
}

}  // namespace
}  // namespace trellon
