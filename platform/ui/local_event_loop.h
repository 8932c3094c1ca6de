// Local message loops: code on the UI thread that waits for workers, timers
// or a flag keeps the windows alive by running the events meanwhile, as a
// PeekMessage/DispatchMessage loop does. Any command can run inside the wait.
#pragma once

#include <QEventLoop>
#include <atomic>
#include <functional>

namespace plat::ui {

class LocalEventLoop {
 public:
  // Runs the events until `done` returns true or Quit() is called. `done`
  // is asked before the first event and then every `pollMs`. A Quit() that
  // came before Run also ends it at once; once Run returns, the object may
  // run again. Like every nested loop, a Run started beneath another local
  // loop or a modal dialog returns only after those have ended.
  void Run(const std::function<bool()>& done = {}, int pollMs = 10);
  // Ends Run; callable from any thread and from a slot, so a signal can end
  // the wait.
  void Quit() { quit_ = true; }
  bool IsRunning() const { return running_; }

 private:
  std::atomic<bool> quit_{false};
  std::atomic<bool> running_{false};
};

// Runs the events until `done` returns true.
void RunUntil(const std::function<bool()>& done);
// Runs the events until `flag` is true.
void RunUntil(const std::atomic<bool>& flag);
// Runs the events that are waiting now and returns.
void PumpPendingMessages();

}  // namespace plat::ui
