// What the workers' tests share: a card on the fake backend with the
// records a page would hand its worker, and a page stand-in that records
// every report and can act on one (press Stop, pull the card), and the
// Error Scan page's two maps.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "pelloria/device/card_device.h"
#include "pelloria/device/fake_card_for_test.h"
#include "pelloria/pages/errorscan/error_scan_worker.h"
#include "pelloria/pages/frame/tool_context.h"

namespace pelloria::testing {

struct Report {
  int tool;
  int64_t value;
  TaskState state;
};

class RecordingPage : public TaskReporter {
 public:
  void SendTaskMessage(int tool, int64_t value) override {
    reports.push_back({tool, value, task->State()});
    if (onReport) onReport(reports.back());
  }
  TaskStatus* task = nullptr;
  std::vector<Report> reports;
  std::function<void(const Report&)> onReport;
};

// The page's two maps, one cell per 64 sectors of a card of `sectors`.
struct ScanMapPair : BlockMapSink {
  explicit ScanMapPair(uint32_t sectors) {
    for (auto& m : maps) {
      m.Layout(4 * (static_cast<int>(sectors / 64) + 1), 4);
      m.SetRange(sectors);
    }
  }
  void MarkBlocks(int map, uint32_t last, CellState result) override {
    maps[map].MarkRange(last, result);
  }
  BlockMapCells maps[2];
};

// One card in drive E: with the context a page gives its worker.
struct WorkerBench {
  explicit WorkerBench(uint32_t sectors) {
    card = fake.Add('E', sectors);
    device.driveIndex = 'E' - 'A';
    device.volume = OpenCardVolume(device.driveIndex);
    device.sectorCount = sectors;
    device.capacity = sectors;
    std::snprintf(device.productText, sizeof device.productText, "ACME    CARD READER");
    task.deviceCount = 1;
    task.page = &page;
    task.busy = true;
    page.task = &task;
    context.appTitle = "Pelloria";
    context.settings = &settings;
    context.device = &device;
    context.task = &task;
  }
  ~WorkerBench() { CloseCardVolume(device); }

  void PullCard() {
    std::lock_guard<std::mutex> lock(card->m);
    card->mediaPresent = false;
  }
  const uint8_t* sector(uint32_t s) { return card->bytes().data() + size_t{s} * 512; }
  bool SectorIsZero(uint32_t s) {
    const uint8_t* p = sector(s);
    for (int i = 0; i < 512; ++i) {
      if (p[i]) return false;
    }
    return true;
  }

  ScopedFakeCards fake;
  std::shared_ptr<FakeCard> card;
  CardDevice device;
  ToolSettings settings;
  TaskStatus task;
  RecordingPage page;
  ToolContext context;
};

}  // namespace pelloria::testing
