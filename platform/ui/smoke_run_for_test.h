// Runs a built program with "--smoke" for the programs' tests: on the real
// devices, or on the demo rig with its state in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace plat::ui::testing {

inline void ExpectSmokeRunEndsWithZero(const char* executable, bool demoRig) {
  QTemporaryDir state;
  ASSERT_TRUE(state.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (demoRig) {
    env.insert(QStringLiteral("SIM_RIG"), QStringLiteral("demo"));
    env.insert(QStringLiteral("FT_SIM_STATE"), state.path());
  } else {
    env.remove(QStringLiteral("SIM_RIG"));
  }
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QString::fromLocal8Bit(executable), {QStringLiteral("--smoke")});
  ASSERT_TRUE(program.waitForFinished(120000)) << program.errorString().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

}  // namespace plat::ui::testing
