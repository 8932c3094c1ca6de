// The station's drive scan of the demo rig's sixteen drives: the wall and
// CPU time of one scan, the median of five, beside the goal of 0.2 s.
//
//   trellon_scan_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/base/scripted_message_boxes.h"
#include "sim/rig/demo_rig.h"
#include "trellon/station/scan/discovery_rig_for_test.h"
#include "trellon/station/scan/drive_scanner.h"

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
    auto t0 = std::chrono::steady_clock::now();
    std::clock_t c0 = std::clock();
    found = scanner.ScanDrives(0);
    cpu.push_back(static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
    wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("scan of %d drives: %.3f s wall, %.3f s CPU (median of 5), goal 0.2 s, ratio %.3f\n",
              found, wall[2], cpu[2], wall[2] / 0.2);
  return found == sim::kDemoFlashDrives ? 0 : 1;
}
