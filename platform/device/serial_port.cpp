/*
 * Hands port requests to one process-wide opener, kept with its mutex in function-local statics
 * that are built on first use.
 */
#include "platform/device/serial_port.h"

#include <mutex>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"

namespace plat::dev {
namespace {

std::mutex& OpenerLock() {
  static std::mutex lock;
  return lock;
}
SerialPortOpener& Opener() {
  static SerialPortOpener opener;
  return opener;
}

}  // namespace

std::shared_ptr<SerialPort> OpenSerialPort(const std::string& name, uint32_t* error) {
  SerialPortOpener opener;
  {
    // The opener is copied under the lock and called after its release, so an opener may itself
    // call SetSerialPortOpener without deadlock.
    std::lock_guard<std::mutex> hold(OpenerLock());
    opener = Opener();
  }
  uint32_t local = kErrorSuccess;
  std::shared_ptr<SerialPort> port;
  if (opener) {
    port = opener(name, &local);
  } else {
    local = kErrorFileNotFound;
  }
  // A null port without an error code still reports file not found.
  if (!port && local == kErrorSuccess) local = kErrorFileNotFound;
  if (!port) plat::SetLastError(local);
  if (error) *error = port ? kErrorSuccess : local;
  return port;
}

void SetSerialPortOpener(SerialPortOpener opener) {
  std::lock_guard<std::mutex> hold(OpenerLock());
  Opener() = std::move(opener);
}

}  // namespace plat::dev
