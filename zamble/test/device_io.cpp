/*
 * Talks to a USB device through driver handles and writes what happens to the test log.
 * SetDeviceName has to come first, because Open_dev and OpenPipe build their paths from
 * deviceName_. The one-shot requests open a handle of their own, issue one I/O control and close
 * it again. ReadPipe, WritePipe and SendControlTransfer instead use the handles_ table, which
 * OpenTestPipes or OpenAllPipes fills and the matching close function empties. The isochronous
 * stream keeps a separate handle in streamDevice_ from start to stop.
 */
#include "zamble/test/device_io.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/message_box.h"
#include "platform/usb/usb_device_name.h"
#include "platform/usb/vendor_ioctl.h"
#include "zamble/test/descriptor_names.h"

namespace zamble {
namespace {

using plat::HANDLE;
using plat::kInvalidHandleValue;

uint32_t le16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Zero counts as no handle beside the invalid value, because OpenByName and the stream code use 0
// for that.
bool Valid(HANDLE h) {
  return h != kInvalidHandleValue && h != 0;
}

HANDLE OpenReadWrite(const std::string& path) {
  // The sharing flags let several handles on the device exist at once, such as the stream's beside
  // that of a one-shot request.
  return plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite,
                          plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
}

constexpr uint32_t kDeviceDescriptorSize = 18;
constexpr uint32_t kConfigurationSize = 9;
// PrintInterfaceDescriptor reads up to d[8] and PrintEndpointDescriptor up to d[6], so the walk in
// GetConfigDescriptor makes sure this many bytes are left before it calls them.
constexpr uint32_t kInterfaceSize = 9;
constexpr uint32_t kEndpointSize = 7;

}  // namespace

DeviceIo::DeviceIo(TestLogSink& log) : log_(log) {}

// Closes what is still open. The close functions make their entries invalid, so a handle they
// closed is not closed a second time here. No STOP_ISO_STREAM is sent; that is done by
// StopIsoStream.
DeviceIo::~DeviceIo() {
  for (HANDLE h : handles_) {
    if (Valid(h)) plat::CloseHandle(h);
  }
  if (Valid(streamDevice_)) plat::CloseHandle(streamDevice_);
}

void DeviceIo::SetDeviceName(const std::string& symbolicName) {
  deviceName_ = symbolicName.substr(0, kDeviceNameMax);
  if (deviceName_.size() > 1) deviceName_[1] = '\\';
}

void DeviceIo::Log(const std::string& text) {
  log_.AddLogLine(text, 1);
}

// Returns a handle the caller has to close, or kInvalidHandleValue after a message box and a log
// line.
HANDLE DeviceIo::Open_dev() {
  HANDLE h = OpenReadWrite(deviceName_);
  if (h == kInvalidHandleValue) {
    // The error code goes into the text before the message box is shown, since calls made in
    // between could replace it.
    std::string text = plat::Format("Failed to open (%s) = %d", deviceName_.c_str(),
                                    static_cast<int>(plat::GetLastError()));
    plat::MessageBox("Failed to access this Device");
    Log(text);
    return kInvalidHandleValue;
  }
  Log(plat::Format("DeviceName = (%s)\n", deviceName_.c_str()));
  return h;
}

// Opens deviceName_ + "\" + pipeName, cut to kDeviceNameMax. A failure is only logged, without the
// message box of Open_dev. The caller owns the handle.
HANDLE DeviceIo::OpenPipe(const std::string& pipeName) {
  Log(plat::Format("DeviceFile = (%s)\n", pipeName.c_str()));
  std::string path = (deviceName_ + "\\" + pipeName).substr(0, kDeviceNameMax);
  HANDLE h = OpenReadWrite(path);
  if (h == kInvalidHandleValue) {
    Log(plat::Format("ERROR : Failed to open (%s) = %d", path.c_str(),
                     static_cast<int>(plat::GetLastError())));
    return kInvalidHandleValue;
  }
  Log("Opened successfully.\n");
  return h;
}

// Reports failure as 0 and logs nothing, so test the result against 0 and not against
// kInvalidHandleValue.
HANDLE DeviceIo::OpenByName(const std::string& path) {
  HANDLE h = OpenReadWrite(path);
  return h == kInvalidHandleValue ? 0 : h;
}

// Runs on the device handle in the table, so OpenTestPipes or OpenAllPipes must have opened it
// before. If data is given, it is both source and destination and needs room for the whole length.
bool DeviceIo::SendControlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                   uint16_t wIndex, uint32_t wLength, uint8_t* data) {
  // The length field of a setup packet has 16 bits, so only the low half of wLength counts:
  // 0x10008 transfers 8 bytes.
  const uint16_t length = static_cast<uint16_t>(wLength);
  std::vector<uint8_t> buffer(plat::usb::kSetupPacketSize + length, 0);
  plat::usb::WriteSetupPacket({bmRequestType, bRequest, wValue, wIndex, length}, buffer.data());
  if (length && data) std::memcpy(buffer.data() + plat::usb::kSetupPacketSize, data, length);
  uint32_t returned = 0;
  bool ok = plat::DeviceIoControl(handles_[kDeviceHandleEntry], plat::usb::CONTROL_TRANSFER,
                                  buffer.data(), static_cast<uint32_t>(buffer.size()),
                                  buffer.data(), static_cast<uint32_t>(buffer.size()), &returned);
  // The request data lay behind the setup packet, but the reply starts at offset 0, over the
  // packet. The copy is made whether or not the call succeeded, so check the result before using
  // data.
  if (length && data) std::memcpy(data, buffer.data(), length);
  return ok;
}

bool DeviceIo::ReadPipe(int entry, void* buffer, uint32_t length, uint32_t* done) {
  // Cleared before the checks, so that a refused call reports 0 bytes and not a stale count. done
  // may be null.
  if (done) *done = 0;
  if (length == 0 || !buffer || entry < 0 || entry >= kPipeHandleCount) return false;
  uint32_t n = 0;
  bool ok = plat::ReadFile(handles_[static_cast<size_t>(entry)], buffer, length, &n);
  if (done) *done = n;
  return ok;
}

// Takes the same checks as ReadPipe; a length of 0 is refused, so no zero-length write can be sent
// this way.
bool DeviceIo::WritePipe(int entry, const void* buffer, uint32_t length, uint32_t* done) {
  if (done) *done = 0;
  if (length == 0 || !buffer || entry < 0 || entry >= kPipeHandleCount) return false;
  uint32_t n = 0;
  bool ok = plat::WriteFile(handles_[static_cast<size_t>(entry)], buffer, length, &n);
  if (done) *done = n;
  return ok;
}

// Call CloseTestPipes before opening again: the entries are set to invalid here without being
// closed, and the old positions are forgotten.
bool DeviceIo::OpenTestPipes(int bulkInPosition, int bulkOutPosition, int interruptInPosition) {
  // Kept because CloseTestPipes takes the entries to close from here.
  testPipes_ = {bulkInPosition, bulkOutPosition, interruptInPosition};
  handles_[kDeviceHandleEntry] = kInvalidHandleValue;
  for (int position : testPipes_) {
    if (position >= 0 && position < kDeviceHandleEntry) {
      handles_[static_cast<size_t>(position)] = kInvalidHandleValue;
    }
  }
  handles_[kDeviceHandleEntry] = Open_dev();
  for (int position : testPipes_) {
    // A return from inside the loop leaves the earlier handles open. With positions 0, 1 and -1
    // the pipes 0 and 1 are open when false comes back, and CloseTestPipes has to release them.
    if (position < 0 || position >= kDeviceHandleEntry) return false;
    HANDLE h = OpenPipe(plat::usb::PipeName(position));
    handles_[static_cast<size_t>(position)] = h;
    if (h == kInvalidHandleValue) return false;
  }
  return true;
}

bool DeviceIo::CloseTestPipes() {
  // Every entry is closed, also after a failed one, and made invalid, so
  // that no handle is left for the next opening to write over and a later
  // close cannot hit a handle number the system has handed out again. Each
  // failure is logged.
  bool ok = true;
  auto close = [this, &ok](size_t entry) {
    HANDLE h = handles_[entry];
    // An entry that was not opened is passed over and does not count as a failure.
    if (h == kInvalidHandleValue) return;
    handles_[entry] = kInvalidHandleValue;
    if (plat::CloseHandle(h)) return;
    ok = false;
    if (entry == static_cast<size_t>(kDeviceHandleEntry)) {
      Log(" ********* Can't Close device ************** ");
    } else {
      Log(plat::Format(" ********* Can't Close pipe (%s) ************** ",
                       plat::usb::PipeName(static_cast<int>(entry)).c_str()));
    }
  };
  close(static_cast<size_t>(kDeviceHandleEntry));
  for (int position : testPipes_) {
    // OpenTestPipes stores the positions before it checks them, so one out of range can turn up
    // here and must not be used as an index.
    if (position < 0 || position >= kDeviceHandleEntry) continue;
    close(static_cast<size_t>(position));
  }
  return ok;
}

// Fills entries 0 to count - 1 and the device entry, over whatever they held, so close them first.
// A failure at pipe 2 leaves the device and pipes 0 and 1 open for CloseAllPipes. A count of 0 or
// less opens the device alone.
bool DeviceIo::OpenAllPipes(int count) {
  handles_[kDeviceHandleEntry] = Open_dev();
  if (handles_[kDeviceHandleEntry] == kInvalidHandleValue) return false;
  // Pipes use the entries below kDeviceHandleEntry; the limit keeps a large count from overwriting
  // the device handle.
  for (int i = 0; i < std::min(count, kDeviceHandleEntry); ++i) {
    HANDLE h = OpenPipe(plat::usb::PipeName(i));
    handles_[static_cast<size_t>(i)] = h;
    if (h == kInvalidHandleValue) return false;
  }
  return true;
}

bool DeviceIo::CloseAllPipes(int count) {
  bool ok = true;
  auto close = [this, &ok](size_t entry) {
    HANDLE h = handles_[entry];
    if (!Valid(h)) return;
    handles_[entry] = kInvalidHandleValue;
    // CloseHandle stands first, so that it still runs after an earlier failure; with ok in front,
    // && would skip it and leave the handle open.
    ok = plat::CloseHandle(h) && ok;
  };
  close(kDeviceHandleEntry);
  for (int i = 0; i < std::min(count, kDeviceHandleEntry); ++i) close(static_cast<size_t>(i));
  return ok;
}

// The handle still belongs to the table; closing it elsewhere would leave a dead entry there.
HANDLE DeviceIo::PipeHandle(int entry) const {
  if (entry < 0 || entry >= kPipeHandleCount) return kInvalidHandleValue;
  return handles_[static_cast<size_t>(entry)];
}

void DeviceIo::GetDeviceDescriptor() {
  HANDLE h = Open_dev();
  if (h == kInvalidHandleValue) {
    Log("DEV not open");
    return;
  }
  // The request is the standard GET_DESCRIPTOR for the device descriptor;
  // its reply comes back at the start of the same buffer.
  std::array<uint8_t, kIoctlBufferSize> buffer{};
  // 0x80 asks for data to the host, and 0x0100 carries descriptor type 1 in the high byte with
  // index 0 in the low byte.
  plat::usb::WriteSetupPacket({0x80, 6, 0x0100, 0, kDeviceDescriptorSize}, buffer.data());
  uint32_t n = 0;
  bool ok = plat::DeviceIoControl(h, plat::usb::CONTROL_TRANSFER, buffer.data(), kIoctlBufferSize,
                                  buffer.data(), kIoctlBufferSize, &n);
  Log(plat::Format("DEVICE request complete, success = %d nBytes = %d\n", ok ? 1 : 0,
                   static_cast<int>(n)));
  if (ok) {
    // The cap keeps the dump inside the buffer, whatever count the driver reports.
    DumpHex(buffer.data(), std::min(n, kIoctlBufferSize));
    PrintDeviceDescriptor(buffer.data());
  }
  plat::CloseHandle(h);
}

void DeviceIo::GetConfigDescriptor() {
  HANDLE h = Open_dev();
  if (h == kInvalidHandleValue) {
    Log("DEV not open");
    return;
  }
  std::array<uint8_t, kIoctlBufferSize> buffer{};
  uint32_t n = 0;
  bool ok = plat::DeviceIoControl(h, plat::usb::GET_CONFIG_DESCRIPTOR, buffer.data(),
                                  kIoctlBufferSize, buffer.data(), kIoctlBufferSize, &n);
  Log(plat::Format("CONFIG request complete, success = %d nBytes = %d\n", ok ? 1 : 0,
                   static_cast<int>(n)));
  if (ok) {
    const uint32_t returned = std::min(n, kIoctlBufferSize);
    DumpHex(buffer.data(), returned);
    // The walk stays within the bytes returned and stops at a descriptor of
    // length 0, which would never move it on.
    const uint8_t* p = buffer.data();
    // wTotalLength comes from the device and may exceed what was returned, so the smaller of the
    // two ends the walk.
    const uint32_t total = std::min(le16(p + 2), returned);
    PrintConfigDescriptor(p);
    uint32_t cursor = p[0];
    int interfaceNumber = 0;
    bool stop = cursor == 0;
    // Each round takes one interface and its endpoints. For 32 bytes with one interface and two
    // endpoints, the cursor goes from 9 (interface) to 18 and 25 (endpoints) and ends at 32, which
    // equals total.
    while (!stop) {
      if (cursor + kInterfaceSize > returned) break;
      const uint8_t* interface = p + cursor;
      // The number printed is a running count, so alternate settings of one interface get numbers
      // of their own; bInterfaceNumber is logged separately.
      PrintInterfaceDescriptor(interface, interfaceNumber++);
      if (interface[0] == 0) break;
      cursor += interface[0];
      // The bNumEndpoints descriptors that follow the interface directly are taken as its
      // endpoints.
      for (int e = 0; e < interface[4]; ++e) {
        if (cursor + kEndpointSize > returned || p[cursor] == 0) {
          // The break leaves only the endpoint loop; the flag ends the outer one too.
          stop = true;
          break;
        }
        PrintEndpointDescriptor(p + cursor, e);
        cursor += p[cursor];
      }
      if (cursor >= total) break;
    }
  }
  plat::CloseHandle(h);
}

void DeviceIo::reset_dev() {
  HANDLE h = Open_dev();
  if (h == kInvalidHandleValue) return;
  std::array<uint8_t, kIoctlBufferSize> buffer{};
  uint32_t n = 0;
  bool ok = plat::DeviceIoControl(h, plat::usb::RESET_DEVICE, buffer.data(), kIoctlBufferSize,
                                  buffer.data(), kIoctlBufferSize, &n);
  Log(plat::Format(ok ? "reset_dev : request complete, success = %d nBytes = %d\n"
                      : "reset_dev : request complete, Failure = %d nBytes = %d\n",
                   ok ? 1 : 0, static_cast<int>(n)));
  plat::CloseHandle(h);
}

void DeviceIo::ResetPipe(const std::string& pipeName) {
  HANDLE h = OpenPipe(pipeName);
  if (h == kInvalidHandleValue) return;
  std::array<uint8_t, kIoctlBufferSize> output{};
  uint32_t n = 0;
  // The pipe name itself is the input, passed with its length and without the terminating zero.
  bool ok = plat::DeviceIoControl(h, plat::usb::RESET_PIPE, pipeName.data(),
                                  static_cast<uint32_t>(pipeName.size()), output.data(),
                                  kIoctlBufferSize, &n);
  Log(plat::Format(ok ? "reset_dev : request complete, success = %d nBytes = %d\n"
                      : "reset_dev : request complete, Failure = %d nBytes = %d\n",
                   ok ? 1 : 0, static_cast<int>(n)));
  plat::CloseHandle(h);
}

void DeviceIo::Get_Running_Ticks() {
  HANDLE h = Open_dev();
  if (h == kInvalidHandleValue) return;
  std::array<uint8_t, kIoctlBufferSize> buffer{};
  uint32_t n = 0;
  bool ok = plat::DeviceIoControl(h, plat::usb::GET_RUNNING_TICKS, buffer.data(), kIoctlBufferSize,
                                  buffer.data(), kIoctlBufferSize, &n);
  if (ok) {
    Log(plat::Format("Get_Running_Ticks : request complete, success = %d nBytes = %d\n", 1,
                     static_cast<int>(n)));
    // The reply holds two little-endian words: the 100ns units in bytes 0 to 3 and the ticks in
    // bytes 4 to 7.
    Log(plat::Format("Total ticks = %u, 100ns units = %u\n", le32(buffer.data() + 4),
                     le32(buffer.data())));
  } else {
    Log(plat::Format("Get_Running_Ticks : request complete, Failure = %d nBytes = %d\n", 0,
                     static_cast<int>(n)));
  }
  plat::CloseHandle(h);
}

// Only one stream runs at a time. The handle is kept even if the driver refuses the start, so
// StopIsoStream is needed before another try.
void DeviceIo::StartIsoStream() {
  if (Valid(streamDevice_)) {
    Log("StartIsoStream : already Started");
    return;
  }
  streamDevice_ = Open_dev();
  if (streamDevice_ == kInvalidHandleValue) {
    // With 0 here a later start can try again. The call below still runs, finds no valid device
    // and logs a second line.
    streamDevice_ = 0;
    Log("StartIsoStream : Open_dev error");
  }
  IsoStream(streamDevice_, false);
}

void DeviceIo::StopIsoStream() {
  if (!Valid(streamDevice_)) {
    Log("StartIsoStream : no isochonous transfer right now");
    return;
  }
  // The stop request needs the open handle, so it goes before the close.
  IsoStream(streamDevice_, true);
  plat::CloseHandle(streamDevice_);
  streamDevice_ = 0;
}

// On start, streamBuffer_ is the input and the driver's four-byte answer is kept in streamWord_.
// On stop the roles swap: that word goes back to the driver as input and streamBuffer_ takes the
// output. The word therefore has to survive between the two calls.
void DeviceIo::IsoStream(HANDLE device, bool stop) {
  if (!Valid(device)) {
    Log("IsoStream : DEVICE not connect");
    return;
  }
  uint32_t n = 0;
  uint8_t word[4] = {};
  std::memcpy(word, &streamWord_, sizeof word);
  if (!stop) {
    // The first 128 bytes hold their own index, 0 to 127, as the pattern to send.
    for (uint32_t i = 0; i < 128; ++i) streamBuffer_[i] = static_cast<uint8_t>(i);
    bool ok = plat::DeviceIoControl(device, plat::usb::START_ISO_STREAM, streamBuffer_.data(),
                                    kIoctlBufferSize, word, sizeof word, &n);
    std::memcpy(&streamWord_, word, sizeof word);
    Log(plat::Format("DeviceIoControl START_ISO_STREAM complete, success = %d\n", ok ? 1 : 0));
  } else {
    std::fill_n(streamBuffer_.begin(), 128, uint8_t{0});
    bool ok = plat::DeviceIoControl(device, plat::usb::STOP_ISO_STREAM, word, sizeof word,
                                    streamBuffer_.data(), kIoctlBufferSize, &n);
    Log(plat::Format("DeviceIoControl STOP_ISO_STREAM complete, success = %d\n", ok ? 1 : 0));
  }
}

void DeviceIo::Get_Control(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                           uint16_t wIndex, uint16_t wLength, const std::vector<uint8_t>& data) {
  HANDLE h = Open_dev();
  if (h == kInvalidHandleValue) {
    Log("ERROR : Get_Control() hDEV = NULL");
    return;
  }
  const uint32_t size = plat::usb::kSetupPacketSize + wLength;
  std::vector<uint8_t> buffer(size + 1, 0);
  plat::usb::WriteSetupPacket({bmRequestType, bRequest, wValue, wIndex, wLength}, buffer.data());
  // Data longer than wLength is cut and shorter data leaves zeros: with wLength 4, six bytes lose
  // the last two, and one byte is followed by three zeros.
  std::copy_n(data.begin(), std::min<size_t>(data.size(), wLength),
              buffer.begin() + plat::usb::kSetupPacketSize);
  Log("The command from AP to driver is : ");
  DumpHex(buffer.data(), size);
  uint32_t n = 0;
  plat::DeviceIoControl(h, plat::usb::CONTROL_COMMAND, buffer.data(), size, buffer.data(), size,
                        &n);
  Log("The command from driver to AP is : ");
  // The reply has replaced the setup packet at the start of the buffer, so the dump begins at 0
  // again, capped at the size passed in.
  DumpHex(buffer.data(), std::min(n, size));
  plat::CloseHandle(h);
}

void DeviceIo::DumpHex(const uint8_t* buffer, uint32_t length) {
  Log(plat::Format("\n****** BEGIN DUMP LEN decimal %d, 0x%x\n", static_cast<int>(length), length));
  std::string line;
  for (uint32_t i = 0; i < length; ++i) {
    plat::AppendFormat(line, "%02X ", buffer[i]);
    // A line is logged after every 16th byte and the rest after the loop: 18 bytes give lines of
    // 16 and 2, while 16 bytes leave no empty line behind. Length 0 logs just the two frame lines.
    if (i % 16 == 15) {
      Log(line);
      line.clear();
    }
  }
  if (length % 16 != 0) Log(line);
  Log(plat::Format("\n@@@@@ END DUMP LEN decimal %d, 0x%x\n", static_cast<int>(length), length));
}

// Logs one entry per byte, with a blank one after each eighth and at the end; ten bytes make
// twelve entries.
void DeviceIo::DumpBytes(const uint8_t* buffer, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    Log(plat::Format("%2x ", buffer[i]));
    if (i % 8 == 7) Log(" ");
  }
  Log(" ");
}

// Reads d[0] to d[17] without a length check, so 18 bytes must be readable. The 16-bit fields are
// little-endian: 34 12 at offset 8 prints as idVendor 0x1234.
void DeviceIo::PrintDeviceDescriptor(const uint8_t* d) {
  auto both = [this](const char* name, uint32_t v) {
    Log(plat::Format("%s = 0x%x, decimal %d\n", name, v, static_cast<int>(v)));
  };
  Log("\n===================\nUSB_DEVICE_DESCRIPTOR\n");
  both("bLength", d[0]);
  Log(plat::Format("bDescriptorType = 0x%x ( %s )\n", d[1], DescriptorTypeName(d[1])));
  Log(plat::Format("bcdUSB = 0x%x \n", le16(d + 2)));
  both("bDeviceClass", d[4]);
  both("bDeviceSubClass", d[5]);
  both("bDeviceProtocol", d[6]);
  both("bMaxPacketSize0", d[7]);
  both("idVendor", le16(d + 8));
  both("idProduct", le16(d + 10));
  both("bcdDevice", le16(d + 12));
  both("iManufacturer", d[14]);
  both("iProduct", d[15]);
  both("iSerialNumber", d[16]);
  both("bNumConfigurations", d[17]);
}

// Reads nine bytes without checking bLength. MaxPower is logged as the raw byte, not converted to
// milliamperes.
void DeviceIo::PrintConfigDescriptor(const uint8_t* d) {
  auto both = [this](const char* name, uint32_t v) {
    Log(plat::Format("%s = 0x%x, decimal %d\n", name, v, static_cast<int>(v)));
  };
  Log("\n===================\nUSB_CONFIGURATION_DESCRIPTOR\n");
  both("bLength", d[0]);
  Log(plat::Format("bDescriptorType = 0x%x ( %s )\n", d[1], DescriptorTypeName(d[1])));
  both("wTotalLength", le16(d + 2));
  both("bNumInterfaces", d[4]);
  both("bConfigurationValue", d[5]);
  both("iConfiguration", d[6]);
  Log(plat::Format("bmAttributes = 0x%x ( %s )\n", d[7], ConfigAttributesName(d[7])));
  both("MaxPower", d[8]);
}

void DeviceIo::PrintInterfaceDescriptor(const uint8_t* d, int number) {
  Log(plat::Format("\n-----------------------------\nUSB_INTERFACE_DESCRIPTOR #%d\n", number));
  Log(plat::Format("bLength = 0x%x\n", d[0]));
  Log(plat::Format("bDescriptorType = 0x%x ( %s )\n", d[1], DescriptorTypeName(d[1])));
  Log(plat::Format("bInterfaceNumber = 0x%x\n", d[2]));
  Log(plat::Format("bAlternateSetting = 0x%x\n", d[3]));
  Log(plat::Format("bNumEndpoints = 0x%x\n", d[4]));
  Log(plat::Format("bInterfaceClass = 0x%x\n", d[5]));
  Log(plat::Format("bInterfaceSubClass = 0x%x\n", d[6]));
  Log(plat::Format("bInterfaceProtocol = 0x%x\n", d[7]));
  Log(plat::Format("bInterface = 0x%x\n", d[8]));
}

void DeviceIo::PrintEndpointDescriptor(const uint8_t* d, int number) {
  Log(plat::Format("------------------------------\nUSB_ENDPOINT_DESCRIPTOR for Pipe%02d\n",
                   number));
  Log(plat::Format("bLength = 0x%x\n", d[0]));
  Log(plat::Format("bDescriptorType = 0x%x ( %s )\n", d[1], DescriptorTypeName(d[1])));
  Log(plat::Format(
      (d[2] & 0x80) ? "bEndpointAddress= 0x%x ( INPUT )\n" : "bEndpointAddress= 0x%x ( OUTPUT )\n",
      d[2]));
  Log(plat::Format("bmAttributes= 0x%x ( %s )\n", d[3], EndpointTypeName(d[3])));
  // The whole field is printed, including the high-speed bits above the packet size: 0x1400 shows
  // as 5120, not 1024.
  uint32_t size = le16(d + 4);
  Log(plat::Format("wMaxPacketSize= 0x%x, decimal %d\n", size, static_cast<int>(size)));
  Log(plat::Format("bInterval = 0x%x, decimal %d\n", d[6], d[6]));
}

bool BuffersEqual(const void* a, const void* b, uint32_t length) {
  // Length 0 is settled before memcmp, which must not be given null pointers even for zero bytes.
  return length == 0 || std::memcmp(a, b, length) == 0;
}

}  // namespace zamble
