/*
 * Keeps periodic timers by id. On a real clock each id has its own QTimer; on a fake clock one
 * QTimer per window polls the stored deadlines and, when nothing comes due, moves the clock on
 * itself. The deadlines of all windows are also kept in one process-wide table, so that a jump
 * stops at the earliest of them. Changes from other threads are queued to the owner's thread,
 * which alone alters the timer map.
 */
#include "platform/ui/window_timers.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/clock.h"

namespace plat::ui {
namespace {

constexpr uint32_t kMinimumPeriodMs = 10;
// The largest int, because QTimer takes its interval as one.
constexpr uint32_t kMaximumPeriodMs = 0x7FFFFFFF;
// How often timers on a fake clock look at it, in real milliseconds.
constexpr int kFakePollMs = 5;

// Deadlines of every timer on a fake clock, so a jump of the clock goes to
// the earliest one, whichever window owns it.
class FakeDeadlines {
 public:
  using Key = std::pair<const void*, unsigned>;
  void Set(Key key, uint64_t due) {
    std::lock_guard<std::mutex> lock(m_);
    due_[key] = due;
  }
  void Erase(Key key) {
    std::lock_guard<std::mutex> lock(m_);
    due_.erase(key);
  }
  // The first deadline; `none` when no timer runs on a fake clock.
  uint64_t Earliest(uint64_t none) {
    std::lock_guard<std::mutex> lock(m_);
    if (due_.empty()) return none;
    uint64_t best = due_.begin()->second;
    // The map is ordered by key, not by deadline, so every entry is looked at.
    for (const auto& [key, due] : due_) best = std::min(best, due);
    return best;
  }

 private:
  std::mutex m_;
  std::map<Key, uint64_t> due_;
};

FakeDeadlines& fakeDeadlines() {
  static FakeDeadlines d;
  return d;
}

bool OnOwnThread(const QObject* o) {
  return QThread::currentThread() == o->thread();
}

}  // namespace

WindowTimers::WindowTimers(QObject* owner, Handler onTimer)
    : QObject(owner), onTimer_(std::move(onTimer)) {}

WindowTimers::~WindowTimers() {
  // The QTimers are children and go with this object; a deadline left in the shared table would
  // keep stopping the clock for a window that is gone.
  for (const auto& [id, entry] : timers_) {
    if (entry.fake) fakeDeadlines().Erase({this, id});
  }
}

void WindowTimers::SetTimer(unsigned id, uint32_t ms) {
  if (!OnOwnThread(this)) {
    QMetaObject::invokeMethod(
        this, [this, id, ms] { SetTimer(id, ms); }, Qt::QueuedConnection);
    return;
  }
  ms = std::clamp(ms, kMinimumPeriodMs, kMaximumPeriodMs);
  // Drops the old QTimer or deadline first, so that a restarted id does not fire from both.
  Forget(id);
  Entry& entry = timers_[id];
  entry.periodMs = ms;
  Clock& clk = clock();
  if (clk.IsFake()) {
    entry.fake = true;
    entry.due = clk.TickMs() + ms;
    fakeDeadlines().Set({this, id}, entry.due);
    if (!poll_) {
      poll_ = new QTimer(this);
      connect(poll_, &QTimer::timeout, this, [this] { PollFakeClock(); });
    }
    if (!poll_->isActive()) poll_->start(kFakePollMs);
    // Gives the new timer a full wait slice before the clock may jump.
    sinceProgress_.start();
  } else {
    entry.timer = new QTimer(this);
    connect(entry.timer, &QTimer::timeout, this, [this, id] { Fire(id); });
    entry.timer->start(static_cast<int>(ms));
  }
}

bool WindowTimers::KillTimer(unsigned id) {
  if (!OnOwnThread(this)) {
    QMetaObject::invokeMethod(
        this, [this, id] { KillTimer(id); }, Qt::QueuedConnection);
    // Whether the timer runs is not known on this thread, so the answer is a fixed true.
    return true;
  }
  bool running = timers_.count(id) != 0;
  Forget(id);
  return running;
}

bool WindowTimers::IsActive(unsigned id) const {
  return timers_.count(id) != 0;
}

void WindowTimers::Forget(unsigned id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  if (it->second.timer) {
    it->second.timer->stop();
    // The handler may kill a timer from within that timer's own timeout signal, so it cannot be
    // deleted on the spot.
    it->second.timer->deleteLater();
  }
  if (it->second.fake) fakeDeadlines().Erase({this, id});
  timers_.erase(it);
  bool anyFake =
      std::any_of(timers_.begin(), timers_.end(), [](const auto& kv) { return kv.second.fake; });
  if (poll_ && !anyFake) poll_->stop();
}

void WindowTimers::Fire(unsigned id) {
  if (timers_.count(id) && onTimer_) onTimer_(id);
}

void WindowTimers::PollFakeClock() {
  Clock& clk = clock();
  auto dueNow = [this](uint64_t now) {
    std::vector<std::pair<uint64_t, unsigned>> due;
    for (const auto& [id, entry] : timers_) {
      if (entry.fake && entry.due <= now) due.emplace_back(entry.due, id);
    }
    // Pairs sort by deadline and then by id, which fixes the firing order when one jump brings
    // several timers due.
    std::sort(due.begin(), due.end());
    return due;
  };
  uint64_t now = clk.TickMs();
  auto due = dueNow(now);
  if (due.empty() && clk.IsFake() &&
      sinceProgress_.elapsed() >= std::max<int64_t>(clk.WaitSliceMs(), 1)) {
    // Nothing brought a timer due within a real moment: jump to the first deadline.
    uint64_t target = fakeDeadlines().Earliest(now);
    // With timers due 1500 and 10000 ms from now the clock moves 1500. No jump is made when the
    // earliest deadline has already passed, as it can when it belongs to another window.
    if (target > now)
      clk.SleepMs(static_cast<uint32_t>(std::min<uint64_t>(target - now, kMaximumPeriodMs)));
    now = clk.TickMs();
    due = dueNow(now);
    sinceProgress_.start();
  }
  // Walks a snapshot, as a handler may set or kill timers; each id is therefore looked up again.
  for (const auto& [when, id] : due) {
    auto it = timers_.find(id);
    if (it == timers_.end() || it->second.due != when) continue;  // killed or reset meanwhile
    // Set before Fire, so a kill or reset in the handler has the last word. Missed periods are not
    // made up: a 1000 ms timer due at 1000 and seen at 3500 fires once and is next due at 4500.
    it->second.due = now + it->second.periodMs;
    fakeDeadlines().Set({this, id}, it->second.due);
    sinceProgress_.start();
    Fire(id);
  }
}

}  // namespace plat::ui
