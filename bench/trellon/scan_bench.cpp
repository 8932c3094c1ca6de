// The station's drive scan of the demo rig's sixteen drives: the wall and
// CPU time of one scan, the median of five, beside the goal of 0.2 s; then
// how long the UI thread cannot dispatch during a scan, with the scan run on
// it and with the scan on a worker while it dispatches (the station's way).
//
//   trellon_scan_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "bench/bench_figures.h"
#include "platform/base/scripted_message_boxes.h"
#include "sim/rig/demo_rig.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/run/station_view.h"
#include "trellon/station/scan/discovery_rig_for_test.h"
#include "trellon/station/scan/drive_scanner.h"
#include "trellon/station/scan/station_scanner.h"

namespace {

using Clock = std::chrono::steady_clock;
using ftbench::UpperMedian;

// A UI thread that notes each of its dispatch turns; the longest stretch
// between two turns (or between the call and the first turn, or the last
// turn and the return) is how long the window could not repaint.
class DispatchTimer : public trellon::IStationView {
 public:
  void SetSlotText(int, const std::string&, uint32_t, uint32_t) override {}
  void ShowSlotEdit(int) override {}
  void ResetSlotDisplays() override {}
  void EnableStart(bool) override {}
  void EnableRunCommands(bool) override {}
  void EnableParameterChoice(bool) override {}
  bool PumpUntil(const std::function<bool()>& done) override {
    while (!done()) {
      Turn();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    Turn();
    return true;
  }
  void PumpFor(uint32_t) override { Turn(); }
  void WaitForArrivals(uint32_t, uint32_t, uint32_t) override { Turn(); }

  void Begin() {
    last_ = Clock::now();
    longest_ = 0;
  }
  // The longest stretch without a turn, in seconds, up to now.
  double End() {
    Turn();
    return longest_;
  }

 private:
  void Turn() {
    const Clock::time_point now = Clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
  Clock::time_point last_;
  double longest_ = 0;
};

}  // namespace

int main() {
  using namespace trellon;
  plat::ScriptedMessageBoxes boxes;
  testing::DiscoveryRig rig(sim::DemoRigDescription());
  if (!rig.ok()) {
    std::fprintf(stderr, "rig: %s\n", rig.Error().c_str());
    return 1;
  }
  std::vector<double> wall, cpu;
  int found = 0;
  for (int round = 0; round < 5; ++round) {
    CDriveScanner scanner;
    scanner.paramFilePath = rig.ParamPath();
    auto t0 = Clock::now();
    std::clock_t c0 = std::clock();
    found = scanner.ScanDrives(0);
    cpu.push_back(static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
    wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::printf("scan of %d drives: %.3f s wall, %.3f s CPU (median of 5), goal 0.2 s, ratio %.3f\n",
              found, UpperMedian(wall), UpperMedian(cpu), UpperMedian(wall) / 0.2);

  // The same scan as the station's commands run it.
  CDriveScanner scanner;
  scanner.paramFilePath = rig.ParamPath();
  CStationScanner link(scanner);
  DispatchTimer view;
  CStationCore core(&view, &link);
  std::vector<double> onUi, offUi;
  int foundOff = 0;
  for (int round = 0; round < 5; ++round) {
    view.Begin();
    found = link.ScanDrives(0);
    onUi.push_back(view.End());
    view.Begin();
    foundOff = core.ScanDrivesWithMessages();
    offUi.push_back(view.End());
  }
  std::printf(
      "UI thread blocked per scan: %.4f s with the scan on it, %.4f s with the scan on a worker "
      "(median of 5), ratio %.3f\n",
      UpperMedian(onUi), UpperMedian(offUi), UpperMedian(offUi) / UpperMedian(onUi));
  return found == sim::kDemoFlashDrives && foundOff == found ? 0 : 1;
}
