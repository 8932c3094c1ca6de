/*
 * Reads SIM_RIG afresh on each call and, while it names a rig, appends a marker to window titles.
 */
#include "platform/ui/sim_marker.h"

#include <QWidget>
#include <cstdlib>

namespace plat::ui {

std::string SimulatedRig() {
  const char* value = std::getenv("SIM_RIG");
  // A std::string must not be built from null, which getenv returns for an unset variable.
  return value ? std::string(value) : std::string();
}

bool IsSimulatedRig() {
  return !SimulatedRig().empty();
}

QString MarkedTitle(const QString& title) {
  std::string rig = SimulatedRig();
  if (rig.empty()) return title;
  QString name = rig == "demo" ? QStringLiteral("demo rig") : QString::fromStdString(rig);
  QString marker = QStringLiteral(" \u2014 simulated devices (%1)").arg(name);
  // Keeps a title that is passed through twice from being marked twice.
  if (title.endsWith(marker)) return title;
  return title + marker;
}

void SetMarkedWindowTitle(QWidget* window, const QString& title) {
  if (window) window->setWindowTitle(MarkedTitle(title));
}

}  // namespace plat::ui
