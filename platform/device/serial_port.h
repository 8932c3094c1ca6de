// Serial ports by name ("COM1", "\\.\COM12"), with the comm functions a
// program uses on them: event mask, line settings, read time-outs, an event
// that is set when one of the masked events happens, byte reads that return
// at once and writes. The process's opener decides what a name leads to;
// tests install one that hands out simulated ports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/sync.h"

namespace plat::dev {

// Comm event bits, as SetCommMask takes them.
enum CommEventMask : uint32_t { kEvRxChar = 0x0001, kEvTxEmpty = 0x0004 };
// Stop-bit codes of a device control block.
enum StopBitsCode : uint8_t { kOneStopBit = 0, kOne5StopBits = 1, kTwoStopBits = 2 };

// The fields of a device control block that the programs set.
struct SerialSettings {
  uint32_t baudRate = 9600;
  uint8_t byteSize = 8;
  uint8_t parity = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t stopBits = kOneStopBit;
  bool dsrSensitivity = false;
  bool dtrControlEnable = false;
  bool outxDsrFlow = false;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Each returns false with the last error set on failure.
  virtual bool SetCommMask(uint32_t mask) = 0;
  virtual bool GetCommState(SerialSettings* settings) = 0;
  virtual bool SetCommState(const SerialSettings& settings) = 0;
  // Read time-outs of MAXDWORD interval and 0 elsewhere: a read returns at
  // once with what has arrived.
  virtual bool SetReadReturnsAtOnce() = 0;
  // Set (manual reset) when a masked event happened since the last reset.
  virtual Event& CommEvent() = 0;
  // Reads at most `length` bytes that have arrived; *done 0 when none has.
  virtual bool Read(uint8_t* buffer, size_t length, size_t* done) = 0;
  virtual bool Write(const uint8_t* data, size_t length, size_t* done) = 0;
  virtual bool Close() = 0;
};

using SerialPortOpener =
    std::function<std::shared_ptr<SerialPort>(const std::string& name, uint32_t* error)>;

// Opens a port for exclusive overlapped use; null with *error (a Windows
// error number) when it cannot be opened. Without an installed opener no
// port exists (error 2, file not found).
std::shared_ptr<SerialPort> OpenSerialPort(const std::string& name, uint32_t* error);
// Installs the process's opener; an empty function removes it.
void SetSerialPortOpener(SerialPortOpener opener);

}  // namespace plat::dev
