/*
 * Checks the title marker against SIM_RIG values set for one scope at a time, and that marking a
 * marked title changes nothing.
 */
#include "platform/ui/sim_marker.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "platform/ui/qt_test_app.h"
#include "platform/ui/scoped_sim_rig.h"

namespace plat::ui {
namespace {

using testing::ScopedSimRig;

TEST(SimMarkerTest, TitleByRig) {
  struct Case {
    const char* rig;
    const char* want;
  } cases[] = {
      {nullptr, "Trellon"},
      {"", "Trellon"},
      {"demo", "Trellon \u2014 simulated devices (demo rig)"},
      {"/tmp/rigs/two-hubs.ini", "Trellon \u2014 simulated devices (/tmp/rigs/two-hubs.ini)"},
  };
  for (const Case& c : cases) {
    // Lives for one round of the loop, so the variable is restored before the next row sets it.
    ScopedSimRig rig(c.rig);
    EXPECT_EQ(MarkedTitle(QStringLiteral("Trellon")), QString::fromUtf8(c.want))
        << (c.rig ? c.rig : "(unset)");
    // Both null and "" make this false: an empty value counts as no rig.
    EXPECT_EQ(IsSimulatedRig(), c.rig && *c.rig);
    EXPECT_EQ(SimulatedRig(), c.rig ? c.rig : "");
  }
}

TEST(SimMarkerTest, MarksOnceAndSetsWindowTitles) {
  ScopedSimRig rig("demo");
  QString once = MarkedTitle(QStringLiteral("Pelloria - 1.11"));
  EXPECT_EQ(MarkedTitle(once), once);
  QWidget window;
  SetMarkedWindowTitle(&window, QStringLiteral("Pelloria - 1.11"));
  // The window's title equals the string marked by hand, so the setter adds nothing of its own.
  EXPECT_EQ(window.windowTitle(), once);
}

}  // namespace
}  // namespace plat::ui
