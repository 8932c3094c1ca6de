/*
 * Keeps one process-wide map from device kind to emulation factory, with a mutex around each
 * access.
 */
#include <map>
#include <mutex>

#include "sim/storage/device_emulation.h"

namespace sim {
namespace {

struct Registry {
  std::mutex m;
  std::map<std::string, EmulationFactory> factories;
};

Registry& registry() {
  // Built on first use, so registration works even during static initialization.
  static Registry r;
  return r;
}

}  // namespace

void RegisterEmulationFactory(const std::string& kind, EmulationFactory factory) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  if (factory) {
    r.factories[kind] = std::move(factory);
  } else {
    r.factories.erase(kind);
  }
}

EmulationFactory FindEmulationFactory(const std::string& kind) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  auto it = r.factories.find(kind);
  // Hands out a copy, so the caller runs the factory without holding the lock.
  return it == r.factories.end() ? EmulationFactory() : it->second;
}

}  // namespace sim
