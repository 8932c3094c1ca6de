// The installable source of the current USB world. A backend installs one at
// start; every view asks it for the snapshot of the moment on each call.
#pragma once

#include <memory>

#include "platform/topology/usb_model.h"

namespace plat::topo {

class UsbWorldSource {
 public:
  virtual ~UsbWorldSource() = default;
  // The world as it is now. A snapshot never changes; a changed world is a new
  // one. Views are built once per snapshot, so hand out the same one while
  // nothing changes.
  virtual std::shared_ptr<const UsbWorld> Snapshot() const = 0;
};

// A source that hands out whatever snapshot was last set (tests, simple backends).
class FixedWorldSource : public UsbWorldSource {
 public:
  explicit FixedWorldSource(std::shared_ptr<const UsbWorld> world = nullptr);
  void Set(std::shared_ptr<const UsbWorld> world);
  std::shared_ptr<const UsbWorld> Snapshot() const override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

void SetUsbWorldSource(std::shared_ptr<const UsbWorldSource> source);  // null: no source
std::shared_ptr<const UsbWorldSource> GetUsbWorldSource();
// The current snapshot; an empty world when no source is installed.
std::shared_ptr<const UsbWorld> CurrentUsbWorld();

// While it lives, CurrentUsbWorld() on the calling thread answers the snapshot
// of the moment it was made: a walk of many calls sees one world, and the
// views of that world are built once for it. Nests; other threads are not
// affected.
class ScopedWorldSnapshot {
 public:
  ScopedWorldSnapshot();
  ~ScopedWorldSnapshot();
  ScopedWorldSnapshot(const ScopedWorldSnapshot&) = delete;
  ScopedWorldSnapshot& operator=(const ScopedWorldSnapshot&) = delete;

 private:
  std::shared_ptr<const UsbWorld> previous_;
};

}  // namespace plat::topo
