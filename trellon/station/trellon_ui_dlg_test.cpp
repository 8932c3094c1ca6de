/*
 * Checks the main dialog's caption, size and closing, with and without simulated devices, and runs
 * the whole program briefly in both setups.
 */
#include "trellon/station/trellon_ui_dlg.h"

#include <gtest/gtest.h>

#include "platform/ui/qt_test_app.h"
#include "platform/ui/scoped_sim_rig.h"
#include "platform/ui/smoke_run_for_test.h"

namespace {

using plat::ui::testing::ScopedSimRig;

TEST(CTrellonUIDlgTest, ShowsItsCaptionAndClosesCleanly) {
  ScopedSimRig rig(nullptr);
  CTrellonUIDlg dialog;
  dialog.show();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Trellon"));
  // By now the first show has run OnInitDialog, so this also expects the initial scaling to leave
  // the template size unchanged.
  EXPECT_EQ(dialog.size(), dialog.dialogUnits().Size(544, 350));
  EXPECT_TRUE(dialog.close());
  EXPECT_FALSE(dialog.isVisible());
}

TEST(CTrellonUIDlgTest, CaptionSaysWhenDevicesAreSimulated) {
  // The rig must exist before the dialog, whose constructor sets the caption.
  ScopedSimRig rig("demo");
  CTrellonUIDlg dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Trellon \u2014 simulated devices (demo rig)"));
  EXPECT_TRUE(dialog.close());
}

TEST(TrellonProgramTest, SmokeRunEndsWithZero) {
  plat::ui::testing::ExpectSmokeRunEndsWithZero(TRELLON_EXE, false);
}

TEST(TrellonProgramTest, SmokeRunOnTheDemoRigEndsWithZero) {
  plat::ui::testing::ExpectSmokeRunEndsWithZero(TRELLON_EXE, true);
}

}  // namespace
