// Timers by id on a window, as SetTimer and KillTimer give them: each id is
// a periodic timer that calls the window's timer handler with its id until
// it is killed. Periods are measured on the process's clock; on a fake clock
// a timer that nothing else brings due makes the clock jump to the earliest
// deadline after a short real wait, so tests never wait out a long period.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>

class QTimer;

namespace plat::ui {

class WindowTimers : public QObject {
 public:
  using Handler = std::function<void(unsigned id)>;

  // The timers live in `owner`'s thread and die with it.
  WindowTimers(QObject* owner, Handler onTimer);
  ~WindowTimers() override;

  // Starts timer `id`, or restarts it with the new period when it runs.
  // Periods below 10 ms are raised to 10 ms. From another thread the call is
  // queued to the owner's thread.
  void SetTimer(unsigned id, uint32_t ms);
  // Stops timer `id`; false when it was not running. From another thread the
  // call is queued and the answer is true.
  bool KillTimer(unsigned id);
  bool IsActive(unsigned id) const;

 private:
  struct Entry {
    uint32_t periodMs = 0;
    QTimer* timer = nullptr;  // on the real clock
    bool fake = false;        // on a fake clock: `due` is polled
    uint64_t due = 0;
  };
  void Fire(unsigned id);
  void PollFakeClock();
  void Forget(unsigned id);

  Handler onTimer_;
  std::map<unsigned, Entry> timers_;
  QTimer* poll_ = nullptr;
  QElapsedTimer sinceProgress_;
};

}  // namespace plat::ui
