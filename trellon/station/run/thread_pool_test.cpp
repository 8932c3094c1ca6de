// The worker pool: all jobs of a round run before Destroy returns, jobs a
// worker never took are handed to Delete, a one-worker pool keeps queue
// order, and a worker that cannot start fails the round cleanly.
#include "trellon/station/run/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/clock.h"

namespace trellon {
namespace {

struct Tally {
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::atomic<int> ran{0};
  std::atomic<int> deleted{0};
  std::mutex m;
  std::vector<int> order;
  std::set<int> workers;
};

class CountingJob final : public CJob {
 public:
  CountingJob(Tally* tally, int id, int holdUntil) : t_(tally), id_(id), holdUntil_(holdUntil) {}
  void Run(PoolThreadParam* param) override {
    int now = ++t_->running;
    for (int p = t_->peak; now > p && !t_->peak.compare_exchange_weak(p, now);) {
    }
    // Hold the worker until `holdUntil_` jobs run at the same time, so the
    // test sees them in parallel.
    while (t_->peak < holdUntil_) std::this_thread::yield();
    {
      std::lock_guard<std::mutex> lock(t_->m);
      t_->order.push_back(id_);
      t_->workers.insert(param->index);
    }
    --t_->running;
    ++t_->ran;
    delete this;
  }
  void Delete() override {
    ++t_->deleted;
    delete this;
  }

 private:
  Tally* t_;
  int id_;
  int holdUntil_;
};

TEST(ThreadPoolTest, SixteenJobsRunAtOnceAndDestroyWaitsForAll) {
  plat::ScopedFakeClock clock;
  Tally tally;
  CThreadPool pool;
  ASSERT_TRUE(pool.Create(16, nullptr));
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(pool.AddJob(new CountingJob(&tally, i, 16)));
  pool.Destroy();
  EXPECT_EQ(tally.ran, 16);
  EXPECT_EQ(tally.peak, 16);
  EXPECT_EQ(tally.deleted, 0);
  EXPECT_EQ(tally.workers.size(), 16u);
  EXPECT_FALSE(pool.IsCreated());
  // The object is reused for the next round.
  ASSERT_TRUE(pool.Create(2, nullptr));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.AddJob(new CountingJob(&tally, i, 0)));
  pool.Destroy();
  EXPECT_EQ(tally.ran, 21);
}

TEST(ThreadPoolTest, OneWorkerRunsJobsInQueueOrder) {
  Tally tally;
  CThreadPool pool;
  ASSERT_TRUE(pool.Create(1, nullptr));
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(pool.AddJob(new CountingJob(&tally, i, 0)));
  pool.Destroy();
  EXPECT_EQ(tally.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(tally.peak, 1);
}

TEST(ThreadPoolTest, JobsNoWorkerTookGoToDelete) {
  Tally tally;
  CThreadPool pool;
  ASSERT_TRUE(pool.Create(0, nullptr));
  ASSERT_TRUE(pool.AddJob(new CountingJob(&tally, 0, 0)));
  ASSERT_TRUE(pool.AddJob(new CountingJob(&tally, 1, 0)));
  pool.Destroy();
  EXPECT_EQ(tally.ran, 0);
  EXPECT_EQ(tally.deleted, 2);
}

TEST(ThreadPoolTest, WorkerThatCannotStartFailsTheRound) {
  Tally tally;
  CThreadPool pool;
  CThreadPool::FailThreadStartAt(3);
  EXPECT_FALSE(pool.Create(6, nullptr));
  CThreadPool::FailThreadStartAt(-1);
  EXPECT_FALSE(pool.IsCreated());
  auto* job = new CountingJob(&tally, 0, 0);
  EXPECT_FALSE(pool.AddJob(job));
  job->Delete();
  // A failed round leaves the pool empty and usable.
  ASSERT_TRUE(pool.Create(2, nullptr));
  pool.Destroy();
}

TEST(ThreadPoolTest, StopReturnsAtOnceAndTheWorkersEndAfterTheQueuedJobs) {
  struct GateJob final : CJob {
    std::atomic<bool>* open;
    std::atomic<int>* ran;
    GateJob(std::atomic<bool>* o, std::atomic<int>* r) : open(o), ran(r) {}
    void Run(PoolThreadParam*) override {
      while (!*open) std::this_thread::yield();
      ++*ran;
      delete this;
    }
    void Delete() override { delete this; }
  };
  std::atomic<bool> open{false};
  std::atomic<int> ran{0};
  CThreadPool pool;
  ASSERT_TRUE(pool.Create(2, nullptr));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.AddJob(new GateJob(&open, &ran)));
  pool.Stop();
  EXPECT_FALSE(pool.WorkersEnded());  // the jobs still hold the workers
  open = true;
  while (!pool.WorkersEnded()) std::this_thread::yield();
  EXPECT_EQ(ran, 3);  // every job queued before the stop has run
  pool.Destroy();
  EXPECT_FALSE(pool.IsCreated());
  EXPECT_TRUE(pool.WorkersEnded());
}

TEST(ThreadPoolTest, WorkersGetTheirCreationIndexAndValue) {
  struct ValueJob final : CJob {
    std::atomic<int>* sum;
    explicit ValueJob(std::atomic<int>* s) : sum(s) {}
    void Run(PoolThreadParam* p) override {
      *sum += p->value * 100 + p->index;
      delete this;
    }
    void Delete() override { delete this; }
  };
  std::atomic<int> sum{0};
  const int32_t values[1] = {7};
  CThreadPool pool;
  ASSERT_TRUE(pool.Create(1, values));
  ASSERT_TRUE(pool.AddJob(new ValueJob(&sum)));
  pool.Destroy();
  EXPECT_EQ(sum, 700);
}

}  // namespace
}  // namespace trellon
