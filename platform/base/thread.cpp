/*
 * Runs a function on a pthread and reports its end through the lock and wake-up that all waitables
 * share.
 */
#include "platform/base/thread.h"

namespace plat {

std::unique_ptr<Thread> Thread::Start(std::function<void()> body, size_t stackBytes) {
  std::unique_ptr<Thread> t(new Thread());
  t->body_ = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stackBytes > 0) pthread_attr_setstacksize(&attr, stackBytes);
  // The new thread works on this object through a raw pointer, so the object must outlive it; the
  // destructor's join ensures that.
  int rc = pthread_create(&t->handle_, &attr, &Thread::Trampoline, t.get());
  pthread_attr_destroy(&attr);
  // joinable_ is still false here, so destroying t does not join a thread that was never created.
  if (rc != 0) return nullptr;
  t->joinable_ = true;
  return t;
}

void* Thread::Trampoline(void* self) {
  Thread* t = static_cast<Thread*>(self);
  t->body_();
  {
    std::lock_guard<std::mutex> lock(Lock());
    // The thread is still running at this point, so a successful Wait does not replace Join.
    t->finished_ = true;
  }
  NotifyAll();
  return nullptr;
}

Thread::~Thread() {
  Join();
}

bool Thread::IsFinished() const {
  std::lock_guard<std::mutex> lock(Lock());
  return finished_;
}

bool Thread::Wait(uint32_t timeoutMs) {
  return WaitForSingle(*this, timeoutMs) == kWaitObject0;
}

void Thread::Join() {
  if (joinable_) {
    pthread_join(handle_, nullptr);
    joinable_ = false;
  }
}

}  // namespace plat
