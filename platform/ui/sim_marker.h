// The simulated-rig marker. SIM_RIG selects the simulated rig ("demo" or a
// rig file's path); while it is set every window title says so, so a station
// never runs on simulated drives without the operator seeing it.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace plat::ui {

// The value of SIM_RIG; empty when it is unset or empty (real devices).
std::string SimulatedRig();
bool IsSimulatedRig();
// "<title> — simulated devices (<rig>)", with "demo rig" for the demo rig;
// the title as it is on real devices or when it carries the marker already.
QString MarkedTitle(const QString& title);
// Sets `window`'s title through MarkedTitle.
void SetMarkedWindowTitle(QWidget* window, const QString& title);

}  // namespace plat::ui
