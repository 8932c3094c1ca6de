/*
 * Keeps a simulated port's traffic in memory and resolves port names to those objects. Receive
 * queues bytes that Read later takes out, while Write appends to a string the test can inspect.
 * SimulatedSerialPorts installs Open as the process's opener, so OpenSerialPort reaches the ports
 * registered with Add.
 */
#include "platform/device/simulated_serial_port.h"

#include <cctype>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"

namespace plat::dev {
namespace {

// "\\.\COM3" and "COM3" name the same port.
std::string PortKey(const std::string& name) {
  // Dropping the four prefix characters and upper-casing the rest turns "\\.\com4" into "COM4".
  std::string key = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
  for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

void SimulatedSerialPort::Receive(const std::string& bytes) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    inbound_.insert(inbound_.end(), bytes.begin(), bytes.end());
  }
  // The event is set after the bytes are queued, so a woken reader finds them. An empty string
  // sets nothing.
  if (!bytes.empty() && (mask_ & kEvRxChar)) event_.Set();
}

std::string SimulatedSerialPort::Written() const {
  std::lock_guard<std::mutex> hold(lock_);
  return written_;
}

size_t SimulatedSerialPort::Pending() const {
  std::lock_guard<std::mutex> hold(lock_);
  return inbound_.size();
}

SerialSettings SimulatedSerialPort::Settings() const {
  std::lock_guard<std::mutex> hold(lock_);
  return settings_;
}

bool SimulatedSerialPort::SetCommMask(uint32_t mask) {
  mask_ = mask;
  return true;
}

bool SimulatedSerialPort::GetCommState(SerialSettings* settings) {
  std::lock_guard<std::mutex> hold(lock_);
  *settings = settings_;
  return true;
}

bool SimulatedSerialPort::SetCommState(const SerialSettings& settings) {
  // Everything is checked before the copy, so a refused block, such as one with 9 data bits,
  // leaves the old settings in force.
  if (settings.byteSize < 5 || settings.byteSize > 8 || settings.stopBits > kTwoStopBits ||
      settings.parity > 4 || settings.baudRate == 0) {
    plat::SetLastError(kErrorInvalidParameter);
    return false;
  }
  std::lock_guard<std::mutex> hold(lock_);
  settings_ = settings;
  return true;
}

bool SimulatedSerialPort::SetReadReturnsAtOnce() {
  atOnce_ = true;
  return true;
}

bool SimulatedSerialPort::Read(uint8_t* buffer, size_t length, size_t* done) {
  *done = 0;
  // A closed port reports an invalid handle even when failures are also switched on.
  if (failReads_ || closed_) {
    plat::SetLastError(closed_ ? kErrorInvalidHandle : kErrorIoDevice);
    return false;
  }
  std::lock_guard<std::mutex> hold(lock_);
  // Bytes beyond `length` stay queued for the next read; an empty queue is a success with *done 0.
  while (*done < length && !inbound_.empty()) {
    buffer[(*done)++] = inbound_.front();
    inbound_.pop_front();
  }
  return true;
}

bool SimulatedSerialPort::Write(const uint8_t* data, size_t length, size_t* done) {
  *done = 0;
  if (failWrites_ || closed_) {
    plat::SetLastError(closed_ ? kErrorInvalidHandle : kErrorIoDevice);
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    written_.append(reinterpret_cast<const char*>(data), length);
  }
  *done = length;
  if (mask_ & kEvTxEmpty) event_.Set();
  return true;
}

bool SimulatedSerialPort::Close() {
  if (closed_) {
    plat::SetLastError(kErrorInvalidHandle);
    return false;
  }
  // closed_ is set before open_ is cleared: in the other order a concurrent Open could come
  // between, and its new opening would then be marked closed.
  closed_ = true;
  open_ = false;
  return true;
}

SimulatedSerialPorts::SimulatedSerialPorts() {
  // The lambda holds a bare `this`, which is why the destructor removes the opener and copying is
  // deleted.
  SetSerialPortOpener(
      [this](const std::string& name, uint32_t* error) { return Open(name, error); });
}

SimulatedSerialPorts::~SimulatedSerialPorts() {
  SetSerialPortOpener({});
}

std::shared_ptr<SimulatedSerialPort> SimulatedSerialPorts::Add(const std::string& name) {
  auto port = std::make_shared<SimulatedSerialPort>();
  std::lock_guard<std::mutex> hold(lock_);
  // Adding a name again replaces its entry; holders of the earlier port keep that object.
  ports_[PortKey(name)] = port;
  return port;
}

std::shared_ptr<SerialPort> SimulatedSerialPorts::Open(const std::string& name, uint32_t* error) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = ports_.find(PortKey(name));
  if (it == ports_.end()) {
    *error = kErrorFileNotFound;
    return nullptr;
  }
  if (it->second->open_) {
    *error = kErrorAccessDenied;
    return nullptr;
  }
  // Reopening hands out the same object, with its queued bytes, settings and mask kept.
  it->second->open_ = true;
  it->second->closed_ = false;
  return it->second;
}

}  // namespace plat::dev
