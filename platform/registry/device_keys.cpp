/*
 * Keeps one provider for the whole process behind a mutex; the getter returns its own shared_ptr,
 * so a caller's provider stays alive even if another thread installs a different one meanwhile.
 */
#include "platform/registry/device_keys.h"

#include <mutex>

namespace plat::reg {
namespace {

std::mutex& ProviderLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const DeviceKeyProvider>& ProviderSlot() {
  static std::shared_ptr<const DeviceKeyProvider> provider;
  return provider;
}

}  // namespace

void SetDeviceKeyProvider(std::shared_ptr<const DeviceKeyProvider> provider) {
  std::lock_guard<std::mutex> guard(ProviderLock());
  ProviderSlot() = std::move(provider);
}

std::shared_ptr<const DeviceKeyProvider> GetDeviceKeyProvider() {
  std::lock_guard<std::mutex> guard(ProviderLock());
  return ProviderSlot();
}

}  // namespace plat::reg
