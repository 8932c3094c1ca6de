// The records every tool page and worker shares: the running task's status
// and the context that points at the settings, the selected card and the
// task.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "pelloria/device/card_device.h"
#include "pelloria/device/tool_settings.h"

namespace pelloria {

class RecoveryList;

enum TaskState : int {
  kStarting = 0,        // the worker has what it needs and is about to run
  kRunning = 1,         // the worker is in its main loop
  kStopRequested = 2,   // the worker stops after its current chunk
  kFinished = 3,        // the task (or a phase of it) ran to its end
  kIoError = 4,         // a read or write failed; the task ended
  kSourceTooLarge = 7,  // the restore's image has more sectors than the card
  kVolumeInUse = 8,     // the card's volume could not be locked for writing
};

// Tool codes of the worker reports.
enum ToolCode : int {
  kToolFileRecovery = 0,
  kToolRawBenchmark = 1,
  kToolFileBenchmark = 2,
  kToolEraser = 3,
  kToolErrorScan = 4,
  kToolBackup = 5,
  kToolRestore = 6,
};

// Where a worker reports: the page that started it. A report returns only
// once the page has handled it on the UI thread.
class TaskReporter {
 public:
  virtual ~TaskReporter() = default;
  virtual void SendTaskMessage(int tool, int64_t value) = 0;
};

// The main dialog's controls that stay disabled while a task runs.
class TaskControls {
 public:
  virtual ~TaskControls() = default;
  virtual void DisableTaskControls() = 0;
  virtual void EnableTaskControls() = 0;
};

struct TaskStatus {
  int deviceCount = 0;
  TaskControls* controls = nullptr;      // drive list, Exit, Format, rescan
  TaskReporter* page = nullptr;          // the page whose task runs
  RecoveryList* recoveryList = nullptr;  // the file recovery's list while its task runs
  std::atomic<int> state{kStarting};
  bool chartDrawn = false;
  std::atomic<bool> busy{false};

  TaskState State() const { return static_cast<TaskState>(state.load()); }
  bool IsStopRequested() const { return state.load() == kStopRequested; }
  // A worker's own progress (Starting, Running, Finished) leaves a stop
  // request in place; failures are always recorded.
  void SetProgressState(TaskState s) {
    int current = state.load();
    while (current != kStopRequested && !state.compare_exchange_weak(current, s)) {
    }
  }
  void SetState(TaskState s) { state.store(s); }
  // The page's Stop: a worker that is still starting or running is asked
  // to stop; an outcome the worker has already set stays.
  void RequestStop() {
    int current = state.load();
    while ((current == kStarting || current == kRunning) &&
           !state.compare_exchange_weak(current, kStopRequested)) {
    }
  }
};

struct ToolContext {
  std::string appTitle;  // caption of the pages' message boxes
  ToolSettings* settings = nullptr;
  CardDevice* device = nullptr;
  TaskStatus* task = nullptr;
};

// A drive is listed and the selected one holds at least one sector.
bool HasUsableCard(const ToolContext& context);

}  // namespace pelloria
