// Real serial ports: the tty nodes of the machine's built-in ports and of
// USB serial adapters, driven through termios.
//
// Names: "COM1".."COM4" (also as "\\.\COMn") are the built-in ports
// /dev/ttyS0../dev/ttyS3; "COM5" and up are the USB serial adapters present,
// /dev/ttyUSB* and then /dev/ttyACM* in the order of their numbers (COM5 the
// first). A name that is a path below /dev is taken as it is.
//
// A port is opened exclusively (a second open of the same node gets
// kErrorAccessDenied) and non-blocking. A watcher thread sets the comm event
// when bytes have arrived and the receive-character event is masked, and
// again after the program has read everything that had arrived; a line that
// hangs up sets the event too, and the next read fails.
#pragma once

#include <memory>
#include <string>

#include "platform/device/serial_port.h"

namespace plat::lnx {

// The node a port name stands for under `devRoot` ("/dev"); "" when none.
std::string TtyNodeForPortName(const std::string& name, const std::string& devRoot = "/dev");

// Opens the node; null with *error (a Windows error number) on failure:
// kErrorFileNotFound when it does not exist, kErrorAccessDenied when another
// program has it open, kErrorInvalidHandle when it is no terminal.
std::shared_ptr<dev::SerialPort> OpenTtySerialPort(const std::string& node, uint32_t* error);

// Installs the opener that maps port names to tty nodes.
void RegisterTtySerialPorts();

}  // namespace plat::lnx
