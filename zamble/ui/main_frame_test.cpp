/*
 * Tests the main frame in this process and the whole program as a child process. The frame tests
 * set up a rig first, since the frame's caption depends on it. The program tests run the
 * executable with --smoke and expect it to end by itself with code 0.
 */
#include "zamble/ui/main_frame.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "platform/ui/qt_test_app.h"
#include "platform/ui/scoped_sim_rig.h"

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

// The rig path given here reappears in the caption, after the marker for simulated devices.
TEST(CMainFrameTest, CaptionSaysWhenDevicesAreSimulated) {
  ScopedSimRig rig("/tmp/bench.rig");
  CMainFrame frame;
  frame.show();
  EXPECT_EQ(frame.windowTitle(),
            QString::fromUtf8(
                "Zamble - Orlendt USB Test Utility \u2014 simulated devices (/tmp/bench.rig)"));
  EXPECT_TRUE(frame.close());
}

TEST(ZambleProgramTest, SmokeRunEndsWithZero) {
  QProcess program;
  program.start(QStringLiteral(ZAMBLE_EXE), {QStringLiteral("--smoke")});
  // Also fails if the program could not start; errorString then gives the reason. The limit is two
  // minutes.
  ASSERT_TRUE(program.waitForFinished(120000)) << program.errorString().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

TEST(ZambleProgramTest, SmokeRunOnTheDemoRigEndsWithZero) {
  QTemporaryDir state;
  ASSERT_TRUE(state.isValid());
  // A copy of the environment, so the two variables reach only the child. Its state goes to a
  // temporary directory that is removed when the test ends.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SIM_RIG"), QStringLiteral("demo"));
  env.insert(QStringLiteral("FT_SIM_STATE"), state.path());
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(ZAMBLE_EXE), {QStringLiteral("--smoke")});
  ASSERT_TRUE(program.waitForFinished(120000)) << program.errorString().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

}  // namespace
