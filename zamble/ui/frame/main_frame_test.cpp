/*
 * Builds the main frame inside a ScopedSimRig and checks its caption and its closing, then hands
 * the built program to a shared smoke-run helper. The rig is declared before the frame, so it is
 * destroyed after it.
 */
#include "zamble/ui/frame/main_frame.h"

#include <gtest/gtest.h>

#include "platform/ui/qt_test_app.h"
#include "platform/ui/scoped_sim_rig.h"
#include "platform/ui/smoke_run_for_test.h"

namespace {

using plat::ui::testing::ScopedSimRig;

TEST(CMainFrameTest, ShowsItsCaptionAndClosesCleanly) {
  ScopedSimRig rig(nullptr);
  CMainFrame frame;
  frame.show();
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("Zamble - Orlendt USB Test Utility"));
  EXPECT_TRUE(frame.close());
  EXPECT_FALSE(frame.isVisible());
}

TEST(CMainFrameTest, CaptionSaysWhenDevicesAreSimulated) {
  // Given a path instead of null, the rig makes the caption end with a dash, the simulation note
  // and that path.
  ScopedSimRig rig("/tmp/bench.rig");
  CMainFrame frame;
  frame.show();
  EXPECT_EQ(frame.windowTitle(),
            QString::fromUtf8(
                "Zamble - Orlendt USB Test Utility \u2014 simulated devices (/tmp/bench.rig)"));
  EXPECT_TRUE(frame.close());
}

TEST(ZambleProgramTest, SmokeRunEndsWithZero) {
  plat::ui::testing::ExpectSmokeRunEndsWithZero(ZAMBLE_EXE, false);
}

TEST(ZambleProgramTest, SmokeRunOnTheDemoRigEndsWithZero) {
  plat::ui::testing::ExpectSmokeRunEndsWithZero(ZAMBLE_EXE, true);
}

}  // namespace
