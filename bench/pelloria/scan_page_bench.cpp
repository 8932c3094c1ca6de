// Times the error scan's read pass on a card backed by an image file twice:
// the bare worker, and the Error Scan page in the main window (offscreen)
// running the same worker with its block maps and figures. Prints the ratio,
// the page's time to the worker's: the window must not slow the scan.
//
//   pelloria_scan_page_bench [folder]   (the image goes there; default: .)
#include <stdlib.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/pelloria/image_file_volume.h"
#include "pelloria/device/card_device.h"
#include "pelloria/pages/errorscan/error_scan_page.h"
#include "pelloria/pages/errorscan/error_scan_worker.h"
#include "pelloria/pages/frame/main_dialog.h"
#include "pelloria/pages/frame/tool_context.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kCardBytes = 1ull << 30;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The bare worker's reports go nowhere.
struct NoWindow : pelloria::TaskReporter, pelloria::BlockMapSink {
  void SendTaskMessage(int, int64_t) override {}
  void MarkBlocks(int, uint32_t, pelloria::CellState) override {}
};

double TimeBareWorker() {
  pelloria::CardDevice card;
  card.driveIndex = 'E' - 'A';
  card.volume = pelloria::OpenCardVolume(card.driveIndex);
  card.sectorCount = static_cast<uint32_t>(kCardBytes / 512);
  pelloria::ToolSettings settings;
  settings.scanTestType = pelloria::kScanReadTest;
  pelloria::TaskStatus task;
  NoWindow window;
  task.page = &window;
  pelloria::ToolContext ctx{"Pelloria", &settings, &card, &task};
  auto t0 = Clock::now();
  pelloria::ErrorScanThreadProc(ctx, window);
  double s = Seconds(t0, Clock::now());
  if (task.State() != pelloria::kFinished || card.scan.readErrors != 0) {
    std::fprintf(stderr, "the bare scan did not finish cleanly (state %d, %u read errors)\n",
                 static_cast<int>(task.State()), card.scan.readErrors);
  }
  pelloria::CloseCardVolume(card);
  return s;
}

double TimePage() {
  CMainDialog dialog;
  dialog.show();
  dialog.ShowToolPage(1);
  dialog.settings().scanTestType = pelloria::kScanReadTest;
  auto t0 = Clock::now();
  dialog.errorScanPage()->startButton()->click();
  while (dialog.task().busy) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return Seconds(t0, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  fs::path config = folder / "pelloria_bench_config";
  fs::create_directories(config);
  setenv("FT_CONFIG_DIR", config.c_str(), 1);
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  fs::path image = folder / "pelloria_bench_scan.img";
  bool direct = false;
  if (!pelloria::bench::InstallImageCard(image.string(), kCardBytes, &direct)) return 1;
  std::printf("1 GiB card in %s (%s I/O)\n", image.c_str(), direct ? "direct" : "buffered");
  // Each side runs twice, in turns; the better time of each counts.
  double worker = 1e9, page = 1e9;
  for (int round = 0; round < 2; ++round) {
    worker = std::min(worker, TimeBareWorker());
    page = std::min(page, TimePage());
  }
  std::printf("%-22s page %7.3f s   worker %7.3f s   ratio %.3f\n", "error scan read pass", page,
              worker, page / worker);
  plat::dev::SetBackend(nullptr);
  fs::remove(image);
  fs::remove_all(config);
  return 0;
}
