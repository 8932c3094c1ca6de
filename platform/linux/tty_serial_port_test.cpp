/*
 * Exercises the serial port code without hardware. Name mapping runs against a temporary directory
 * of empty files that stands in for /dev. Opening, settings and transfers run against a
 * pseudo-terminal: the port opens its node while the test plays the device on the other end. Every
 * wait for the port or the line has a time limit, so a lost event fails the test and does not hang
 * it.
 */
#include "platform/linux/tty_serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/last_error.h"
#include "platform/base/sync.h"
#include "platform/base/win_types.h"

namespace plat::lnx {
namespace {

namespace fsys = std::filesystem;

// The two ends of a pseudo-terminal: the port side is the tty node the
// program opens, the line side is what a device at the far end would do.
class PseudoTerminal {
 public:
  // The node can be opened only after grantpt and unlockpt. If a step fails, node_ stays empty,
  // which the tests check before they go on.
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      const char* name = ptsname(master_);
      // Copied at once, because ptsname returns a buffer that a later call may overwrite.
      if (name != nullptr) node_ = name;
    }
  }
  ~PseudoTerminal() { CloseLine(); }
  const std::string& Node() const { return node_; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the program wrote, once `count` bytes have come (or the line stays
  // silent for a long while).
  std::string Receive(size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      char buffer[64];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // May be called more than once; the -1 keeps the destructor from closing the descriptor again
  // after a test has hung up.
  void CloseLine() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string node_;
};

// Reads the way a program is meant to: wait for the event, reset it, then read until nothing is
// left. Returns what it has when the event stays away for ten seconds.
std::string ReadPort(dev::SerialPort& port, size_t count) {
  std::string got;
  while (got.size() < count) {
    if (WaitForSingle(port.CommEvent(), 10000) != kWaitObject0) break;
    // Reset before reading, so that an event set while the bytes are being read is kept for the
    // next wait.
    port.CommEvent().Reset();
    for (;;) {
      uint8_t byte = 0;
      size_t done = 0;
      // For "OK 42\r" six reads bring one byte each and the seventh brings none; that empty read
      // lets the watcher set the event again.
      if (!port.Read(&byte, 1, &done) || done == 0) break;
      got += static_cast<char>(byte);
    }
  }
  return got;
}

// The four valid adapters sort as ttyUSB0, ttyUSB1, ttyUSB10 and ttyACM0, which makes them COM5 to
// COM8 and leaves COM9 without a node. ttyUSBx has no number and is passed over. COM4 leads to
// ttyS3 although no such file was made.
TEST(TtySerialPortTest, PortNamesLeadToTheirNodes) {
  std::string pattern = testing::TempDir() + "tty_names_XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs the string's own buffer.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string root = pattern;
  for (const char* node : {"ttyUSB1", "ttyUSB0", "ttyUSB10", "ttyACM0", "ttyUSBx", "ttyS0"}) {
    std::ofstream(root + "/" + node) << "";
  }
  struct Case {
    const char* name;
    std::string node;
  } cases[] = {
      {"COM1", root + "/ttyS0"},
      {"COM4", root + "/ttyS3"},
      {"COM5", root + "/ttyUSB0"},
      {"\\\\.\\COM6", root + "/ttyUSB1"},
      {"com7", root + "/ttyUSB10"},
      {"COM8", root + "/ttyACM0"},
      {"COM9", ""},
      {"COM0", ""},
      {"COMx", ""},
      {"LPT1", ""},
      {"/dev/pts/3", "/dev/pts/3"},
      {"/dev/../etc/passwd", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TtyNodeForPortName(c.name, root), c.node) << c.name;
  fsys::remove_all(root);
}

TEST(TtySerialPortTest, LineSettingsAndBytesBothWays) {
  PseudoTerminal line;
  ASSERT_FALSE(line.Node().empty());
  uint32_t error = 1;
  std::shared_ptr<dev::SerialPort> port = OpenTtySerialPort(line.Node(), &error);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(error, kErrorSuccess);
  // Without kEvRxChar in the mask the watcher would not poll, and the waits below would run out.
  ASSERT_TRUE(port->SetCommMask(dev::kEvRxChar | dev::kEvTxEmpty));

  dev::SerialSettings s;
  ASSERT_TRUE(port->GetCommState(&s));
  // A pseudo-terminal keeps eight data bits without parity; baud rate and
  // stop bits it keeps as set.
  s.baudRate = 19200;
  s.byteSize = 8;
  s.parity = 0;
  s.stopBits = dev::kTwoStopBits;
  s.dtrControlEnable = true;
  ASSERT_TRUE(port->SetCommState(s));
  ASSERT_TRUE(port->SetReadReturnsAtOnce());
  // The node itself carries the settings.
  int fd = ::open(line.Node().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // This plain open works although the port holds its lock, since flock holds back only those who
  // ask for the lock too.
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  ::close(fd);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  // Echo has to be off, or the bytes sent by the far end would come back to it.
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  dev::SerialSettings back;
  ASSERT_TRUE(port->GetCommState(&back));
  EXPECT_EQ(back.baudRate, 19200u);
  EXPECT_EQ(back.byteSize, 8);
  EXPECT_EQ(back.parity, 0);
  EXPECT_EQ(back.stopBits, dev::kTwoStopBits);

  // Settings a port cannot take are refused and change nothing.
  struct Bad {
    uint32_t baud;
    uint8_t size, parity, stop;
  } bad[] = {{12345, 8, 0, dev::kOneStopBit},
             {9600, 9, 0, dev::kOneStopBit},
             {9600, 8, 5, dev::kOneStopBit},
             {9600, 8, 0, dev::kOne5StopBits}};
  // Each entry has one value out of range: a rate not in the table, nine data bits, parity 5, and
  // one and a half stop bits with eight data bits.
  for (const Bad& b : bad) {
    dev::SerialSettings wrong = s;
    wrong.baudRate = b.baud;
    wrong.byteSize = b.size;
    wrong.parity = b.parity;
    wrong.stopBits = b.stop;
    EXPECT_FALSE(port->SetCommState(wrong)) << b.baud << " " << int(b.size);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kErrorInvalidParameter));
  }
  // Read back from the node, to show that the refused calls never reached the line.
  ASSERT_TRUE(port->GetCommState(&back));
  EXPECT_EQ(back.baudRate, 19200u);

  size_t done = 0;
  ASSERT_TRUE(port->Write(reinterpret_cast<const uint8_t*>("AT+ID\r"), 6, &done));
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(line.Receive(6), "AT+ID\r");
  line.Send("OK 42\r");
  EXPECT_EQ(ReadPort(*port, 6), "OK 42\r");
  // A second batch shows that the event comes again after the line was read empty.
  line.Send("more");
  EXPECT_EQ(ReadPort(*port, 4), "more");

  // The far end hangs up: the event comes and the read fails.
  line.CloseLine();
  ASSERT_EQ(WaitForSingle(port->CommEvent(), 10000), kWaitObject0);
  uint8_t byte = 0;
  // Nothing is left unread, so this read meets the hang-up itself.
  EXPECT_FALSE(port->Read(&byte, 1, &done));
  EXPECT_TRUE(port->Close());
}

TEST(TtySerialPortTest, OpenFailures) {
  PseudoTerminal line;
  ASSERT_FALSE(line.Node().empty());
  uint32_t error = 0;
  std::shared_ptr<dev::SerialPort> first = OpenTtySerialPort(line.Node(), &error);
  ASSERT_NE(first, nullptr);
  // The lock belongs to each open and not to the process, so a second open is refused even within
  // one program.
  EXPECT_EQ(OpenTtySerialPort(line.Node(), &error), nullptr);
  EXPECT_EQ(error, static_cast<uint32_t>(kErrorAccessDenied));
  first->Close();
  // Works while `first` still exists, because Close gave up the lock. The new port is dropped at
  // the end of the statement and closes itself.
  EXPECT_NE(OpenTtySerialPort(line.Node(), &error), nullptr);

  EXPECT_EQ(OpenTtySerialPort("/dev/ttyDoesNotExist", &error), nullptr);
  EXPECT_EQ(error, static_cast<uint32_t>(kErrorFileNotFound));
  EXPECT_EQ(OpenTtySerialPort("", &error), nullptr);
  EXPECT_EQ(error, static_cast<uint32_t>(kErrorFileNotFound));
  // An ordinary file opens without trouble and is turned down only by the terminal check.
  std::string file = testing::TempDir() + "not_a_tty";
  std::ofstream(file) << "x";
  EXPECT_EQ(OpenTtySerialPort(file, &error), nullptr);
  EXPECT_EQ(error, static_cast<uint32_t>(kErrorInvalidHandle));
  fsys::remove(file);
}

}  // namespace
}  // namespace plat::lnx
