/*
 * Keeps the process's one device backend behind a mutex and forwards the Windows-shaped drive
 * calls to it. InstallBackendFromEnvironment runs one of the registered factories and hands the
 * result to SetBackend, so the factories have to be registered before it is called. SetBackend
 * also connects the file layer's drive-root lookup to whichever backend is current. Each drive
 * call holds its own shared_ptr from backend(), so a backend replaced meanwhile lives until that
 * call returns.
 */
#include "platform/device/backend.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/base/file_constants.h"
#include "platform/fs/drive_root.h"

namespace plat::dev {
namespace {

struct Backends {
  std::mutex m;
  std::shared_ptr<DeviceBackend> current;
  SimBackendFactory sim;
  RealBackendFactory real;
};

// Built on first use, so a factory registered from another file's static initializer already finds
// it constructed.
Backends& backends() {
  static Backends b;
  return b;
}

// Files on a drive root are found through whichever backend is installed.
class BackendDriveRoots : public fs::DriveRootResolver {
 public:
  bool Resolve(char letter, fs::DriveRoot& out) override {
    auto b = backend();
    return b && b->ResolveDriveRoot(letter, out);
  }
};

}  // namespace

std::shared_ptr<DeviceBackend> backend() {
  std::lock_guard<std::mutex> lock(backends().m);
  return backends().current;
}

void SetBackend(std::shared_ptr<DeviceBackend> b) {
  {
    std::lock_guard<std::mutex> lock(backends().m);
    backends().current = std::move(b);
  }
  // Runs after the mutex is released, because the resolver itself takes that mutex through
  // backend(). The single static instance makes the comparison below an identity test, so repeated
  // installs register it once.
  static const auto resolver = std::make_shared<BackendDriveRoots>();
  if (fs::GetDriveRootResolver() != resolver) fs::SetDriveRootResolver(resolver);
}

void SetSimBackendFactory(SimBackendFactory factory) {
  std::lock_guard<std::mutex> lock(backends().m);
  backends().sim = std::move(factory);
}

void SetRealBackendFactory(RealBackendFactory factory) {
  std::lock_guard<std::mutex> lock(backends().m);
  backends().real = std::move(factory);
}

bool InstallBackendFromEnvironment(std::string* error) {
  SimBackendFactory sim;
  RealBackendFactory real;
  {
    // The factories are copied out and run unlocked; one that called backend() while the mutex was
    // held would deadlock.
    std::lock_guard<std::mutex> lock(backends().m);
    sim = backends().sim;
    real = backends().real;
  }
  const char* rig = std::getenv("SIM_RIG");
  std::shared_ptr<DeviceBackend> b;
  // An empty SIM_RIG counts as unset and selects the real devices.
  if (rig && *rig) {
    if (!sim) {
      if (error) *error = "this program was built without the simulated rig";
      return false;
    }
    b = sim(rig, error);
  } else {
    if (!real) {
      if (error) *error = "this program was built without real device support";
      return false;
    }
    b = real(error);
  }
  if (!b) return false;
  SetBackend(std::move(b));
  return true;
}

uint32_t GetLogicalDrives() {
  auto b = backend();
  return b ? b->LogicalDrives() : 0;
}

uint32_t GetDriveType(const char* root) {
  // For an empty string the isalpha test fails on the terminator, so root[1] is not read.
  if (!root || !std::isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':') {
    return kDriveNoRootDir;
  }
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
  auto b = backend();
  // Letter 'E' tests bit 4, mask 0x10.
  if (!b || !(b->LogicalDrives() & (1u << (letter - 'A')))) return kDriveNoRootDir;
  return b->DriveType(letter);
}

uint32_t RequestDeviceEject(char letter) {
  if (letter < 'A' || letter > 'Z') return kErrorInvalidParameter;
  auto b = backend();
  if (!b || !(b->LogicalDrives() & (1u << (letter - 'A')))) return kErrorDeviceNotConnected;
  uint32_t error = 0;
  std::shared_ptr<Volume> volume =
      b->OpenVolume(letter, 0, kFileShareRead | kFileShareWrite, &error);
  // A null volume with error still 0 must not return 0, which callers read as success.
  if (!volume) return error ? error : kErrorDeviceNotConnected;
  return volume->EjectDevice();
}

uint32_t FormatDrive(char letter, const FormatOptions& options) {
  if (letter < 'A' || letter > 'Z') return kErrorInvalidParameter;
  auto b = backend();
  if (!b || !(b->LogicalDrives() & (1u << (letter - 'A')))) return kErrorDeviceNotConnected;
  uint32_t error = 0;
  std::shared_ptr<Volume> volume =
      b->OpenVolume(letter, kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite, &error);
  if (!volume) return error ? error : kErrorDeviceNotConnected;
  return volume->Format(options);
}

}  // namespace plat::dev
