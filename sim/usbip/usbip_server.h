// A USB/IP server on the loopback interface: it accepts connections on
// 127.0.0.1 and serves each on a thread of its own (ServeConnection).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/usbip/exported_device.h"

namespace sim::usbip {

class UsbipServer {
 public:
  using Log = std::function<void(const std::string&)>;
  UsbipServer(std::vector<std::shared_ptr<ExportedDevice>> devices, Log log = {});
  ~UsbipServer();
  UsbipServer(const UsbipServer&) = delete;
  UsbipServer& operator=(const UsbipServer&) = delete;

  // Listens on 127.0.0.1:`port` (0 picks a free port) and starts accepting.
  // False with *error when the port cannot be had.
  bool Start(uint16_t port, std::string* error);
  uint16_t Port() const { return port_; }
  // Closes the listener and every connection and waits for their threads.
  void Stop();

  const std::vector<std::shared_ptr<ExportedDevice>>& Devices() const { return devices_; }

 private:
  void AcceptLoop();
  void Serve(int fd);
  void JoinFinishedLocked();

  const std::vector<std::shared_ptr<ExportedDevice>> devices_;
  const Log log_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex m_;
  std::vector<std::thread> connections_;
  std::vector<std::thread::id> finished_;  // threads to join at the next accept
  std::set<int> open_;
};

}  // namespace sim::usbip
