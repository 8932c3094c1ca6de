/*
 * Runs queued jobs on worker threads, with a semaphore released once for each job added. Create
 * opens a round, AddJob feeds it, and each worker loops through TakeJob until it sees the stop
 * event. Destroy sets that event, joins the workers and passes leftover jobs to Delete. A non-null
 * m_Queue marks an open round.
 */
#include "trellon/station/run/thread_pool.h"

#include <atomic>
#include <new>

namespace trellon {
namespace {

std::atomic<int> g_failStartAt{-1};

}  // namespace

void CThreadPool::FailThreadStartAt(int index) {
  g_failStartAt = index;
}

bool CThreadPool::Create(unsigned n, const int32_t* values) {
  if (m_Queue) return false;  // a pool round is still open
  if (n > kMaxWorkers) return false;
  m_Queue.reset(new (std::nothrow) std::deque<CJob*>());
  if (!m_Queue) return false;
  m_JobSemaphore = std::make_unique<plat::Semaphore>(0, 0x7FFFFFFF);
  m_StopEvent = std::make_unique<plat::Event>(true, false);
  m_QueueLock = std::make_unique<plat::CriticalSection>();
  // Zero workers are allowed: the array still gets one empty entry, and queued jobs wait for
  // Destroy to hand them to Delete.
  m_Threads.reset(new (std::nothrow) std::unique_ptr<plat::Thread>[n > 0 ? n : 1]);
  if (!m_Threads) {
    m_Queue.reset();
    m_JobSemaphore.reset();
    m_StopEvent.reset();
    m_QueueLock.reset();
    return false;
  }
  m_ThreadCount = n;
  for (unsigned i = 0; i < n; ++i) {
    auto* param = new PoolThreadParam{this, values ? values[i] : 0, static_cast<uint8_t>(i)};
    std::unique_ptr<plat::Thread> thread;
    if (g_failStartAt.load() != static_cast<int>(i)) {
      thread = plat::Thread::Start([param] { WorkerThread(param); }, kWorkerStackBytes);
    }
    if (!thread) {
      // No worker exists to free this record. Cutting the count to i makes Destroy join just the
      // started ones: a failure at index 3 of 6 joins workers 0 to 2.
      delete param;
      m_ThreadCount = i;
      Destroy();
      return false;
    }
    m_Threads[i] = std::move(thread);
  }
  return true;
}

bool CThreadPool::AddJob(CJob* job) {
  if (!m_Queue || !job) return false;
  // The job is queued before the semaphore is released, so the worker it wakes finds an entry.
  m_QueueLock->Enter();
  m_Queue->push_back(job);
  m_QueueLock->Leave();
  if (!m_JobSemaphore->Release(1)) {
    m_QueueLock->Enter();
    // Searches from the back, where the job was just added. On false the caller still owns it.
    for (auto it = m_Queue->end(); it != m_Queue->begin();) {
      --it;
      if (*it == job) {
        m_Queue->erase(it);
        break;
      }
    }
    m_QueueLock->Leave();
    return false;
  }
  return true;
}

CJob* CThreadPool::TakeJob() {
  plat::ScopedLock lock(*m_QueueLock);
  if (m_Queue->empty()) return nullptr;
  CJob* job = m_Queue->front();
  m_Queue->pop_front();
  return job;
}

uint32_t CThreadPool::WorkerThread(PoolThreadParam* param) {
  CThreadPool* pool = param->pool;
  for (;;) {
    // The semaphore comes first in the list, so a pending job is taken
    // before the stop signal is looked at.
    uint32_t w = plat::WaitForMultiple({pool->m_JobSemaphore.get(), pool->m_StopEvent.get()}, false,
                                       plat::kInfinite);
    if (w == plat::kWaitObject0) {
      CJob* job = pool->TakeJob();
      if (job) job->Run(param);
      continue;
    }
    break;  // stop event, or a failed wait
  }
  delete param;
  return 0;
}

void CThreadPool::Stop() {
  if (m_StopEvent) m_StopEvent->Set();
}

bool CThreadPool::WorkersEnded() const {
  for (unsigned i = 0; i < m_ThreadCount; ++i) {
    if (m_Threads[i] && !m_Threads[i]->IsFinished()) return false;
  }
  return true;
}

void CThreadPool::Destroy() {
  if (!m_Queue) return;
  m_StopEvent->Set();
  for (unsigned i = 0; i < m_ThreadCount; ++i) {
    if (m_Threads[i]) m_Threads[i]->Join();
  }
  // The queue is drained without its lock, which is sound only after the joins above.
  while (!m_Queue->empty()) {
    CJob* job = m_Queue->front();
    m_Queue->pop_front();
    job->Delete();
  }
  m_Queue.reset();
  m_JobSemaphore.reset();
  m_StopEvent.reset();
  m_QueueLock.reset();
  m_Threads.reset();
  m_ThreadCount = 0;
}

}  // namespace trellon
