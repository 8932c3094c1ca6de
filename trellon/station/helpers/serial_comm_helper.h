// A serial port opened for overlapped use, with a reader thread that
// collects incoming bytes into a buffer, blocking reads with a time-out (a
// number of bytes, or up to a terminator byte) and a write. Reads and writes
// work only while the helper is active, which needs an open port; bytes that
// arrive while it is not are dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "platform/device/serial_port.h"
#include "trellon/station/helpers/serial_buffer.h"

namespace trellon {

using HRESULT = int32_t;
constexpr HRESULT kSOk = 0;
constexpr HRESULT kEFail = static_cast<HRESULT>(0x80004005u);

class CSerialCommHelper {
 public:
  enum State : int { kDestroyed = 0, kReady = 1, kOpen = 2, kActive = 3, kInactive = 4 };

  CSerialCommHelper();
  virtual ~CSerialCommHelper();
  CSerialCommHelper(const CSerialCommHelper&) = delete;
  CSerialCommHelper& operator=(const CSerialCommHelper&) = delete;

  // Stop bits 1 one, 2 two, anything else one and a half.
  HRESULT Open(const std::string& portName, uint32_t baudRate, uint8_t parity, uint8_t stopBits,
               uint8_t byteSize);
  HRESULT Activate();
  HRESULT Deactivate();
  HRESULT Close();
  HRESULT Write(const char* bytes, size_t length);
  HRESULT Read_N(std::string& out, size_t count, uint32_t timeoutMs);
  HRESULT Read_Upto(std::string& out, char terminator, uint32_t timeoutMs);
  HRESULT ReadAvailable(std::string& out);
  void SetDataReadEvent();

  State CurrentState() const { return m_state; }
  bool IsConnected() const { return m_connected; }
  CSerialBuffer& Buffer() { return m_buffer; }

 private:
  void ReaderThread();
  void CloseHandles();
  // Open succeeded and Close has not run: the port, its reader and the
  // data-read event exist.
  bool isPortOpen() const { return m_connected && m_port && m_dataRead; }

  std::atomic<State> m_state{kReady};
  std::shared_ptr<plat::dev::SerialPort> m_port;
  std::unique_ptr<plat::Event> m_terminate;
  std::unique_ptr<plat::Thread> m_thread;
  std::unique_ptr<plat::Event> m_threadStarted;
  std::unique_ptr<plat::Event> m_dataRead;
  std::atomic<bool> m_connected{false};
  CSerialBuffer m_buffer;
};

}  // namespace trellon
