#include "trellon/station/trellon_ui_dlg.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "platform/ui/qt_test_app.h"
#include "platform/ui/scoped_sim_rig.h"

namespace {

using plat::ui::testing::ScopedSimRig;

TEST(CTrellonUIDlgTest, ShowsItsCaptionAndClosesCleanly) {
  ScopedSimRig rig(nullptr);
  CTrellonUIDlg dialog;
  dialog.show();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Trellon"));
  EXPECT_EQ(dialog.size(), dialog.dialogUnits().Size(544, 350));
  EXPECT_TRUE(dialog.close());
  EXPECT_FALSE(dialog.isVisible());
}

TEST(CTrellonUIDlgTest, CaptionSaysWhenDevicesAreSimulated) {
  ScopedSimRig rig("demo");
  CTrellonUIDlg dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Trellon \u2014 simulated devices (demo rig)"));
  EXPECT_TRUE(dialog.close());
}

TEST(TrellonProgramTest, SmokeRunEndsWithZero) {
  QProcess program;
  program.start(QStringLiteral(TRELLON_EXE), {QStringLiteral("--smoke")});
  ASSERT_TRUE(program.waitForFinished(120000)) << program.errorString().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

TEST(TrellonProgramTest, SmokeRunOnTheDemoRigEndsWithZero) {
  QTemporaryDir state;
  ASSERT_TRUE(state.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SIM_RIG"), QStringLiteral("demo"));
  env.insert(QStringLiteral("FT_SIM_STATE"), state.path());
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(TRELLON_EXE), {QStringLiteral("--smoke")});
  ASSERT_TRUE(program.waitForFinished(120000)) << program.errorString().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

}  // namespace
