// How the device test dialog talks to the vendor driver of the device under
// test: naming and opening the device and its pipes, the pipe handle table of
// the bulk/interrupt test, synchronous pipe reads and writes, the driver's
// vendor I/O controls (control transfer, configuration descriptor, device
// reset, pipe reset) and printouts of buffers and standard descriptors into
// the test log. Every call blocks until the driver completes it; every line
// goes to the log with colour flag 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/handle.h"
#include "zamble/test/test_sinks.h"

namespace zamble {

// PipeHandleTable: entries 0 to 9 hold PIPE00 to PIPE09 by position, entry
// 10 the device.
inline constexpr int kPipeHandleCount = 11;
inline constexpr int kDeviceHandleEntry = 10;
inline constexpr size_t kDeviceNameMax = 255;  // characters, without the terminator
inline constexpr uint32_t kIoctlBufferSize = 256;

class DeviceIo {
 public:
  explicit DeviceIo(TestLogSink& log);
  // Closes what is still open in the table and the held stream device.
  ~DeviceIo();
  DeviceIo(const DeviceIo&) = delete;
  DeviceIo& operator=(const DeviceIo&) = delete;

  // The selected device's symbolic name as the bus tree holds it; at most
  // 255 characters are kept and the second becomes '\' ("\??\..." so opens
  // as "\\?\...").
  void SetDeviceName(const std::string& symbolicName);
  const std::string& DeviceName() const { return deviceName_; }

  // One line of the test log (colour flag 1).
  void Log(const std::string& text);

  // The device: on failure the message box "Failed to access this Device",
  // the line "Failed to open (%s) = %d" and kInvalidHandleValue.
  plat::HANDLE Open_dev();
  // "<device name>\<pipeName>": logs "DeviceFile = (%s)\n", then "Opened
  // successfully.\n" or "ERROR : Failed to open (%s) = %d" (no message box).
  plat::HANDLE OpenPipe(const std::string& pipeName);
  // Opens a path like Open_dev, silently; 0 on failure.
  plat::HANDLE OpenByName(const std::string& path);

  // CONTROL_TRANSFER on the device handle of entry 10: the setup packet and
  // wLength (low 16 bits) data bytes out, wLength bytes copied back into
  // `data` from the start of the reply whatever the count. Logs nothing.
  bool SendControlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                           uint16_t wIndex, uint32_t wLength, uint8_t* data);
  // One synchronous read or write on a table entry; a zero length or a
  // missing buffer fails without I/O. A short transfer is a success; `done`
  // gets the bytes moved.
  bool ReadPipe(int entry, void* buffer, uint32_t length, uint32_t* done = nullptr);
  bool WritePipe(int entry, const void* buffer, uint32_t length, uint32_t* done = nullptr);

  // The bulk/interrupt test's handles: the device into entry 10, then the
  // bulk IN, bulk OUT and interrupt IN pipes at their positions, stopping at
  // the first pipe that fails (false); true when the three are open.
  bool OpenTestPipes(int bulkInPosition, int bulkOutPosition, int interruptInPosition);
  // Closes entry 10 and the three pipe entries of the last OpenTestPipes,
  // skipping invalid handles; false at the first close that fails.
  bool CloseTestPipes();
  // The device into entry 10 and PIPE00 up to `count` into entries 0
  // upwards, stopping at the first failure; CloseAllPipes closes them.
  bool OpenAllPipes(int count);
  bool CloseAllPipes(int count);
  plat::HANDLE PipeHandle(int entry) const;

  // The commands "Get Device Descriptor", "Get Configure Descriptor",
  // "Reset Device" and "Reset Endpoint<N>".
  void GetDeviceDescriptor();
  void GetConfigDescriptor();
  void reset_dev();
  void ResetPipe(const std::string& pipeName);
  // GET_RUNNING_TICKS, logged (no command sends it).
  void Get_Running_Ticks();
  // START_ISO_STREAM and STOP_ISO_STREAM on a device handle held between
  // them (no command sends them).
  void StartIsoStream();
  void StopIsoStream();
  void IsoStream(plat::HANDLE device, bool stop);
  // CONTROL_COMMAND with the request of the endpoint-0 command dialog (its
  // setup fields and at most wLength bytes of its data), both buffers
  // dumped into the log (no command sends it).
  void Get_Control(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                   uint16_t wLength, const std::vector<uint8_t>& data);

  // Printouts into the log.
  void DumpHex(const uint8_t* buffer, uint32_t length);
  void DumpBytes(const uint8_t* buffer, uint32_t length);
  void PrintDeviceDescriptor(const uint8_t* descriptor);                 // 18 bytes
  void PrintConfigDescriptor(const uint8_t* descriptor);                 // 9 bytes
  void PrintInterfaceDescriptor(const uint8_t* descriptor, int number);  // 9 bytes
  void PrintEndpointDescriptor(const uint8_t* descriptor, int number);   // 7 bytes

 private:
  TestLogSink& log_;
  std::string deviceName_;
  std::array<plat::HANDLE, kPipeHandleCount> handles_{};
  std::array<int, 3> testPipes_{-1, -1, -1};
  plat::HANDLE streamDevice_ = 0;
  uint32_t streamWord_ = 0;
  std::array<uint8_t, kIoctlBufferSize> streamBuffer_{};
};

// True when the `length` bytes of both buffers are equal.
bool BuffersEqual(const void* a, const void* b, uint32_t length);

}  // namespace zamble
