/*
 * Spins a nested Qt event loop until a condition holds or quit_ is set, checking by timer so that
 * events are handled meanwhile.
 */
#include "platform/ui/local_event_loop.h"

#include <QCoreApplication>
#include <QTimer>

namespace plat::ui {

void LocalEventLoop::Run(const std::function<bool()>& done, int pollMs) {
  auto finished = [&] { return quit_.load() || (done && done()); };
  if (!finished()) {
    running_ = true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (finished()) loop.quit();
    });
    poll.start(pollMs > 0 ? pollMs : 1);
    loop.exec();
    running_ = false;
  }
  // Cleared last: a quit set before Run ends that Run at once, and the next starts fresh.
  quit_ = false;
}

void RunUntil(const std::function<bool()>& done) {
  LocalEventLoop loop;
  loop.Run(done);
}

void RunUntil(const std::atomic<bool>& flag) {
  RunUntil([&flag] { return flag.load(); });
}

void PumpPendingMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace plat::ui
