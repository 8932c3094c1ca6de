// The worker thread of a page: started for a task and joined before the
// next one starts or the page goes. The worker's last report has been
// handled when it is joined, so the join never waits for the UI.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/thread.h"

namespace pelloria {

class TaskThread {
 public:
  ~TaskThread() { Join(); }
  // Joins the previous worker and starts `body`; false when no thread could
  // be made.
  bool Start(std::function<void()> body) {
    Join();
    thread_ = plat::Thread::Start(std::move(body));
    return thread_ != nullptr;
  }
  void Join() {
    if (thread_) thread_->Join();
    thread_.reset();
  }
  bool IsRunning() const { return thread_ && !thread_->IsFinished(); }

 private:
  std::unique_ptr<plat::Thread> thread_;
};

}  // namespace pelloria
