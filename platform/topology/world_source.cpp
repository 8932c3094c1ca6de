/*
 * Keeps one process-wide world source behind a mutex and one optional pinned world per thread.
 * CurrentUsbWorld answers the pin first, then the source's snapshot, and a shared empty world when
 * both give nothing, so callers get no null.
 */
#include "platform/topology/world_source.h"

#include <mutex>

namespace plat::topo {

struct FixedWorldSource::State {
  mutable std::mutex mutex;
  std::shared_ptr<const UsbWorld> world;
};

FixedWorldSource::FixedWorldSource(std::shared_ptr<const UsbWorld> world)
    : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
}

void FixedWorldSource::Set(std::shared_ptr<const UsbWorld> world) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->world = std::move(world);
}

std::shared_ptr<const UsbWorld> FixedWorldSource::Snapshot() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->world;
}

namespace {

std::mutex& SourceMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const UsbWorldSource>& InstalledSource() {
  static std::shared_ptr<const UsbWorldSource> source;
  return source;
}

// The snapshot pinned on this thread by a ScopedWorldSnapshot, or null.
thread_local std::shared_ptr<const UsbWorld> tPinnedWorld;

}  // namespace

void SetUsbWorldSource(std::shared_ptr<const UsbWorldSource> source) {
  std::lock_guard<std::mutex> lock(SourceMutex());
  InstalledSource() = std::move(source);
}

std::shared_ptr<const UsbWorldSource> GetUsbWorldSource() {
  std::lock_guard<std::mutex> lock(SourceMutex());
  return InstalledSource();
}

std::shared_ptr<const UsbWorld> CurrentUsbWorld() {
  if (tPinnedWorld) return tPinnedWorld;
  // This copy keeps the source alive if another thread replaces it, and Snapshot runs with the
  // global mutex released.
  std::shared_ptr<const UsbWorldSource> source = GetUsbWorldSource();
  std::shared_ptr<const UsbWorld> world = source ? source->Snapshot() : nullptr;
  if (!world) {
    // One shared object, so repeated calls return the same pointer.
    static const std::shared_ptr<const UsbWorld> empty = std::make_shared<const UsbWorld>();
    return empty;
  }
  return world;
}

ScopedWorldSnapshot::ScopedWorldSnapshot() : previous_(tPinnedWorld) {
  tPinnedWorld = CurrentUsbWorld();
}

// Puts back what the constructor saved, so pins must end on their own thread, in reverse order.
ScopedWorldSnapshot::~ScopedWorldSnapshot() {
  tPinnedWorld = std::move(previous_);
}

}  // namespace plat::topo
