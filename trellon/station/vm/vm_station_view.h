// The main dialog's stand-in in the VM tests: it keeps each slot's texts
// with their background colours, ignores the run controls, and pumps by
// sleeping on the real clock while the kernel's devices work.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "trellon/station/run/station_view.h"

namespace trellon::testing {

struct Shown {
  std::string text;
  uint32_t back = 0;
};

class VmStationView : public IStationView {
 public:
  // `pollMs`: how long a pump sleeps between two looks at its condition.
  explicit VmStationView(uint32_t pollMs) : pollMs_(pollMs) {}

  void SetSlotText(int uiSlot, const std::string& text, uint32_t, uint32_t back) override {
    std::lock_guard<std::mutex> lock(m);
    history[uiSlot].push_back({text, back});
  }
  void ShowSlotEdit(int) override {}
  void ResetSlotDisplays() override {}
  void EnableStart(bool) override {}
  void EnableRunCommands(bool) override {}
  void EnableParameterChoice(bool) override {}
  bool PumpUntil(const std::function<bool()>& done) override {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(pollMs_));
    return true;
  }
  void PumpFor(uint32_t ms) override { plat::Sleep(ms); }
  void WaitForArrivals(uint32_t initialMs, uint32_t, uint32_t) override { plat::Sleep(initialMs); }

  std::mutex m;
  std::map<int, std::vector<Shown>> history;

 private:
  uint32_t pollMs_;
};

}  // namespace trellon::testing
