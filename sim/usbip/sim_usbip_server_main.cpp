// sim-usbip-server RIG [--port N] [--state FOLDER]
//
// Exports the devices of a rig file (or "demo") over USB/IP on 127.0.0.1,
// so that a host or a virtual machine (QEMU's user network reaches it as
// 10.0.2.2) attaches them through vhci-hcd. Prints the port and the bus id
// of every exported device, then serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "sim/flashctl/flash_emulation_factory.h"
#include "sim/rig/rig.h"
#include "sim/usbip/rig_exports.h"
#include "sim/usbip/usbip_server.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: sim-usbip-server RIG [--port N] [--state FOLDER]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rigFile;
  std::string state;
  long port = 3240;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || port < 0 || port > 65535) return Usage();
    } else if (a == "--state" && i + 1 < argc) {
      state = argv[++i];
    } else if (!a.empty() && a[0] != '-' && rigFile.empty()) {
      rigFile = a;
    } else {
      return Usage();
    }
  }
  if (rigFile.empty()) return Usage();

  // Signals are taken by sigwait below, not by any thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  sim::RegisterFlashControllerEmulation();
  std::string error;
  std::shared_ptr<sim::Rig> rig = sim::Rig::Load(rigFile, state, &error);
  if (!rig) {
    std::fprintf(stderr, "sim-usbip-server: %s: %s\n", rigFile.c_str(), error.c_str());
    return 1;
  }
  std::mutex logMutex;
  auto log = [&logMutex](const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::gmtime(&now));
    std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
  };
  auto devices = sim::usbip::MakeRigExports(rig);
  sim::usbip::UsbipServer server(devices, log);
  if (!server.Start(static_cast<uint16_t>(port), &error)) {
    std::fprintf(stderr, "sim-usbip-server: %s\n", error.c_str());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", server.Port());
  for (const auto& d : devices) {
    sim::usbip::DeviceRecord r = d->Record();
    std::printf("%s %04x:%04x %s\n", r.busid.c_str(), r.idVendor, r.idProduct, r.path.c_str());
  }
  std::fflush(stdout);
  int sig = 0;
  sigwait(&signals, &sig);
  server.Stop();
  rig->Flush();
  return 0;
}
