// The station's worker pool: a fixed set of threads that take work items
// from a FIFO queue. One pool round per phase of a Start: Create, AddJob per
// drive, then Destroy, which returns once every queued job has run and every
// worker has ended.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/base/sync.h"
#include "platform/base/thread.h"

namespace trellon {

class CThreadPool;

// One record per worker, made by Create and freed by the worker when it ends.
struct PoolThreadParam {
  CThreadPool* pool = nullptr;
  int32_t value = 0;  // from the caller's array, 0 without one
  uint8_t index = 0;  // creation index of the worker
};

// A work item. Run disposes of the job itself; Delete destroys a job that
// never ran. Neither the pool nor anyone else deletes a job otherwise.
class CJob {
 public:
  virtual void Run(PoolThreadParam* param) = 0;
  virtual void Delete() = 0;

 protected:
  ~CJob() = default;
};

class CThreadPool {
 public:
  static constexpr size_t kWorkerStackBytes = 0x400000;
  static constexpr unsigned kMaxWorkers = 64;

  CThreadPool() = default;
  virtual ~CThreadPool() = default;
  CThreadPool(const CThreadPool&) = delete;
  CThreadPool& operator=(const CThreadPool&) = delete;

  // Starts n workers; `values` may be null. True when all n started; on
  // false the pool is empty again.
  bool Create(unsigned n, const int32_t* values);
  // Queues the job; true when the pool took it over.
  bool AddJob(CJob* job);
  CJob* TakeJob();
  // Lets the workers finish every queued job, joins them and releases
  // everything Create made. Blocks its caller.
  void Destroy();

  // Tells the workers to end once every queued job has run, and returns at
  // once; Destroy then only joins. Lets a caller that must keep dispatching
  // wait for WorkersEnded first.
  void Stop();
  // True when no worker of the round is running any more.
  bool WorkersEnded() const;

  bool IsCreated() const { return m_Queue != nullptr; }
  unsigned ThreadCount() const { return m_ThreadCount; }

  // Test hook: the worker at this creation index fails to start (-1: none).
  static void FailThreadStartAt(int index);

 private:
  static uint32_t WorkerThread(PoolThreadParam* param);

  std::unique_ptr<std::unique_ptr<plat::Thread>[]> m_Threads;
  unsigned m_ThreadCount = 0;
  std::unique_ptr<plat::Event> m_StopEvent;
  std::unique_ptr<plat::Semaphore> m_JobSemaphore;
  std::unique_ptr<plat::CriticalSection> m_QueueLock;
  std::unique_ptr<std::deque<CJob*>> m_Queue;
};

}  // namespace trellon
