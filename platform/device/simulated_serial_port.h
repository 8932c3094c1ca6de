// A serial port without hardware, for tests: bytes handed to Receive arrive
// as if the line had sent them, bytes the program writes are kept, and reads,
// writes or a whole open can be made to fail. Ports are found by name through the
// opener that InstallSimulatedSerialPorts puts in place.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/device/serial_port.h"

namespace plat::dev {

class SimulatedSerialPort : public SerialPort {
 public:
  // The line side.
  void Receive(const std::string& bytes);
  std::string Written() const;
  // Bytes received on the line that the program has not read yet.
  size_t Pending() const;
  void FailReads(bool fail) { failReads_ = fail; }
  void FailWrites(bool fail) { failWrites_ = fail; }
  bool IsOpen() const { return open_; }
  bool IsClosed() const { return closed_; }
  SerialSettings Settings() const;
  uint32_t Mask() const { return mask_; }
  bool ReadsReturnAtOnce() const { return atOnce_; }

  bool SetCommMask(uint32_t mask) override;
  bool GetCommState(SerialSettings* settings) override;
  bool SetCommState(const SerialSettings& settings) override;
  bool SetReadReturnsAtOnce() override;
  Event& CommEvent() override { return event_; }
  bool Read(uint8_t* buffer, size_t length, size_t* done) override;
  bool Write(const uint8_t* data, size_t length, size_t* done) override;
  bool Close() override;

 private:
  friend class SimulatedSerialPorts;
  mutable std::mutex lock_;
  std::deque<uint8_t> inbound_;
  std::string written_;
  SerialSettings settings_;
  Event event_{true, false};
  std::atomic<uint32_t> mask_{0};
  std::atomic<bool> failReads_{false};
  std::atomic<bool> failWrites_{false};
  std::atomic<bool> atOnce_{false};
  std::atomic<bool> open_{false};
  std::atomic<bool> closed_{false};
};

// The ports of a test by name; installed as the process's opener for its
// lifetime. A port is opened once at a time: a second open gets error 5.
class SimulatedSerialPorts {
 public:
  SimulatedSerialPorts();
  ~SimulatedSerialPorts();
  SimulatedSerialPorts(const SimulatedSerialPorts&) = delete;
  SimulatedSerialPorts& operator=(const SimulatedSerialPorts&) = delete;

  std::shared_ptr<SimulatedSerialPort> Add(const std::string& name);

 private:
  std::shared_ptr<SerialPort> Open(const std::string& name, uint32_t* error);
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<SimulatedSerialPort>> ports_;
};

}  // namespace plat::dev
