/*
 * Shows the dialog under a chosen simulation rig and checks caption, size and closing, then runs
 * the built program once as a child process.
 */
#include "pelloria/pages/main_dialog.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "platform/ui/qt_test_app.h"
#include "platform/ui/scoped_sim_rig.h"

namespace {

using plat::ui::testing::ScopedSimRig;

TEST(CMainDialogTest, ShowsItsCaptionAndClosesCleanly) {
  ScopedSimRig rig(nullptr);
  CMainDialog dialog;
  dialog.show();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pelloria - 1.11"));
  // The expected size goes through the dialog's own units, so it follows the measured font instead
  // of fixed pixels.
  EXPECT_EQ(dialog.size(), dialog.dialogUnits().Size(433, 297));
  EXPECT_TRUE(dialog.close());
  EXPECT_FALSE(dialog.isVisible());
}

TEST(CMainDialogTest, CaptionSaysWhenDevicesAreSimulated) {
  ScopedSimRig rig("demo");
  CMainDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(),
            QString::fromUtf8("Pelloria - 1.11 \u2014 simulated devices (demo rig)"));
  EXPECT_TRUE(dialog.close());
}

TEST(PelloriaProgramTest, SmokeRunEndsWithZero) {
  QProcess program;
  program.start(QStringLiteral(PELLORIA_EXE), {QStringLiteral("--smoke")});
  // Stops the test here on a timeout, since exit status and code mean nothing before the process
  // has ended.
  ASSERT_TRUE(program.waitForFinished(120000)) << program.errorString().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

}  // namespace
