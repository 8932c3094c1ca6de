// A thread with a chosen stack size whose end can be waited for like any
// other waitable object.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/base/sync.h"

namespace plat {

class Thread : public Waitable {
 public:
  // Starts `body` on a new thread with `stackBytes` of stack (0: the
  // system's default). Returns null when the thread cannot be created.
  static std::unique_ptr<Thread> Start(std::function<void()> body, size_t stackBytes = 0);
  // Joins the thread if it is still joinable.
  ~Thread() override;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool IsFinished() const;
  // Waits for the end; false on timeout (the thread keeps running).
  bool Wait(uint32_t timeoutMs = kInfinite);
  void Join();

 protected:
  bool IsSignaledLocked() const override { return finished_; }

 private:
  Thread() = default;
  static void* Trampoline(void* self);
  std::function<void()> body_;
  pthread_t handle_{};
  bool joinable_ = false;
  bool finished_ = false;
};

}  // namespace plat
