/*
 * Drives the serial helper against simulated ports and once against a real pseudo-terminal, then
 * checks the trace log through the file it leaves behind. The fixture opens and activates a helper
 * on COM3, so its tests start with the helper able to read and write, while tests of Open and
 * Activate build their own helper. Bytes handed to Receive play the far end of the line: the
 * helper's reader moves them into its buffer, and the read calls take them from there. Written
 * shows what the helper sent.
 */
#include "trellon/station/helpers/serial_comm_helper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/clock.h"
#include "platform/device/simulated_serial_port.h"
#include "platform/linux/tty_serial_port.h"
#include "trellon/station/helpers/serial_log.h"

namespace trellon {
namespace {

class SerialHelperTest : public ::testing::Test {
 protected:
  // The port has to be added before Open, which looks it up by name and fails for a name nobody
  // added.
  void SetUp() override {
    port = ports.Add("COM3");
    ASSERT_EQ(helper.Open("COM3", 115200, 0, 1, 8), kSOk);
    ASSERT_EQ(helper.Activate(), kSOk);
  }
  // Members are destroyed in reverse order, so the helper goes first, while the port, the port
  // list and the fake clock it was used with still exist.
  plat::ScopedFakeClock fake;
  plat::dev::SimulatedSerialPorts ports;
  std::shared_ptr<plat::dev::SimulatedSerialPort> port;
  CSerialCommHelper helper;
};

TEST_F(SerialHelperTest, OpenSetsTheLineAndTheReadTimeouts) {
  const plat::dev::SerialSettings s = port->Settings();
  EXPECT_EQ(s.baudRate, 115200u);
  EXPECT_EQ(s.byteSize, 8);
  EXPECT_EQ(s.stopBits, plat::dev::kOneStopBit);
  EXPECT_TRUE(s.dtrControlEnable);
  EXPECT_FALSE(s.dsrSensitivity);
  EXPECT_EQ(port->Mask(), plat::dev::kEvRxChar | plat::dev::kEvTxEmpty);
  EXPECT_TRUE(port->ReadsReturnAtOnce());
  EXPECT_TRUE(helper.IsConnected());
}

// Three is neither 1 nor 2, so it selects one and a half stop bits. The name given to Open carries
// the device-path prefix, yet it must find the port that was added as plain COM1.
TEST(SerialHelperOpenTest, StopBitsThreeAreOneAndAHalf) {
  plat::dev::SimulatedSerialPorts ports;
  auto port = ports.Add("COM1");
  CSerialCommHelper helper;
  ASSERT_EQ(helper.Open("\\\\.\\COM1", 9600, 2, 3, 7), kSOk);
  EXPECT_EQ(port->Settings().stopBits, plat::dev::kOne5StopBits);
  EXPECT_EQ(port->Settings().parity, 2);
  EXPECT_EQ(helper.Close(), kSOk);
  EXPECT_TRUE(port->IsClosed());
}

TEST(SerialHelperOpenTest, MissingPortFailsAndLeavesTheHelperReady) {
  plat::dev::SimulatedSerialPorts ports;
  CSerialCommHelper helper;
  EXPECT_EQ(helper.Open("COM9", 9600, 0, 1, 8), kEFail);
  EXPECT_EQ(helper.CurrentState(), CSerialCommHelper::kReady);
  EXPECT_FALSE(helper.IsConnected());
}

// An open port alone is not enough: until Activate has run, reads and writes fail, and the refused
// write must leave nothing on the line.
TEST(SerialHelperOpenTest, EveryCallBeforeActivateFails) {
  plat::dev::SimulatedSerialPorts ports;
  auto port = ports.Add("COM2");
  CSerialCommHelper helper;
  ASSERT_EQ(helper.Open("COM2", 9600, 0, 1, 8), kSOk);
  std::string out;
  EXPECT_EQ(helper.Read_N(out, 1, 10), kEFail);
  EXPECT_EQ(helper.Read_Upto(out, '\n', 10), kEFail);
  EXPECT_EQ(helper.ReadAvailable(out), kEFail);
  EXPECT_EQ(helper.Write("x", 1), kEFail);
  EXPECT_TRUE(port->Written().empty());
}

// Without an open port the helper cannot become active, so reads and writes
// fail cleanly: before any Open, after a failed Open and after Close.
TEST(SerialHelperOpenTest, ActivateNeedsAnOpenPort) {
  plat::dev::SimulatedSerialPorts ports;
  auto port = ports.Add("COM4");
  for (const char* when : {"never opened", "open failed", "closed"}) {
    SCOPED_TRACE(when);
    CSerialCommHelper helper;
    if (std::string(when) == "open failed") {
      ASSERT_EQ(helper.Open("COM8", 9600, 0, 1, 8), kEFail);
    } else if (std::string(when) == "closed") {
      ASSERT_EQ(helper.Open("COM4", 9600, 0, 1, 8), kSOk);
      ASSERT_EQ(helper.Activate(), kSOk);
      ASSERT_EQ(helper.Close(), kSOk);
    }
    EXPECT_EQ(helper.Activate(), kEFail);
    // After Close the state is back to kReady, the same as for a helper that never had a port.
    EXPECT_EQ(helper.CurrentState(), CSerialCommHelper::kReady);
    // A call refused for the state leaves the caller's string alone, unlike a read that times out,
    // which empties it.
    std::string out = "kept";
    EXPECT_EQ(helper.Read_N(out, 1, 10), kEFail);
    EXPECT_EQ(helper.Read_Upto(out, '\n', 10), kEFail);
    EXPECT_EQ(helper.ReadAvailable(out), kEFail);
    EXPECT_EQ(helper.Write("x", 1), kEFail);
    EXPECT_EQ(out, "kept");
  }
  EXPECT_TRUE(port->Written().empty());
}

// The text appears in Written just once although it was sent twice, so the failed attempt must not
// leave any bytes there.
TEST_F(SerialHelperTest, AFailedWriteIsReported) {
  port->FailWrites(true);
  EXPECT_EQ(helper.Write("AT\r", 3), kEFail);
  port->FailWrites(false);
  EXPECT_EQ(helper.Write("AT\r", 3), kSOk);
  EXPECT_EQ(port->Written(), "AT\r");
}

// The ten bytes come in two parts, four from this thread and six from another. Read_N must not
// settle for the first four, and the result is the same whether the rest arrive before or during
// the call.
TEST_F(SerialHelperTest, ReadNCollectsBytesAsTheyArrive) {
  port->Receive("abcd");
  std::thread line([this] { port->Receive("efghij"); });
  std::string out;
  EXPECT_EQ(helper.Read_N(out, 10, 1000), kSOk);
  line.join();
  EXPECT_EQ(out, "abcdefghij");
}

// Four bytes are there and ten are wanted, so the read fails and clears the old text. It takes
// nothing from the buffer, which is why the second read, asking for just four, succeeds.
TEST_F(SerialHelperTest, ReadNTimesOutWithEmptyOutAndKeepsTheBytes) {
  port->Receive("abcd");
  std::string out = "stale";
  EXPECT_EQ(helper.Read_N(out, 10, 500), kEFail);
  EXPECT_EQ(out, "");
  std::string again;
  EXPECT_EQ(helper.Read_N(again, 4, 500), kSOk);
  EXPECT_EQ(again, "abcd");
}

// The terminator is part of the result: "ab" and the newline are taken, and "cd" stays in the
// buffer for the next read.
TEST_F(SerialHelperTest, ReadUptoStopsAfterTheTerminator) {
  port->Receive("ab\ncd");
  std::string line;
  EXPECT_EQ(helper.Read_Upto(line, '\n', 1000), kSOk);
  EXPECT_EQ(line, "ab\n");
  std::string rest;
  EXPECT_EQ(helper.ReadAvailable(rest), kSOk);
  EXPECT_EQ(rest, "cd");
}

// The same rule as for Read_N: without a terminator the output is emptied, but the three bytes
// stay readable.
TEST_F(SerialHelperTest, ReadUptoTimeoutKeepsWhatArrived) {
  port->Receive("abc");
  std::string line = "stale";
  EXPECT_EQ(helper.Read_Upto(line, '\n', 300), kEFail);
  EXPECT_EQ(line, "");
  std::string rest;
  EXPECT_EQ(helper.ReadAvailable(rest), kSOk);
  EXPECT_EQ(rest, "abc");
}

TEST_F(SerialHelperTest, WriteGoesToTheLine) {
  EXPECT_EQ(helper.Write("AT\r", 3), kSOk);
  EXPECT_EQ(port->Written(), "AT\r");
}

TEST_F(SerialHelperTest, BytesArrivingWhileInactiveAreDropped) {
  helper.Deactivate();
  port->Receive("lost");
  // The reader takes them from the line and drops them under the buffer's
  // lock; once the line is empty, taking that lock waits for the drop.
  while (port->Pending() > 0) std::this_thread::yield();
  helper.Buffer().Lock();
  helper.Buffer().Unlock();
  // Reactivating only now matters: a reader that had not yet dropped its bytes could otherwise
  // store them, and the read below would find one.
  helper.Activate();
  std::string out;
  EXPECT_EQ(helper.Read_N(out, 1, 100), kEFail);
}

// A real tty: the port side of a pseudo-terminal, the line side played here.
TEST(SerialHelperTtyTest, TalksOverAPseudoTerminal) {
  // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
  // grantpt and unlockpt must both succeed before the other side can be opened by its name.
  int line = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(line, 0);
  ASSERT_EQ(grantpt(line), 0);
  ASSERT_EQ(unlockpt(line), 0);
  const std::string node = ptsname(line);
  plat::lnx::RegisterTtySerialPorts();
  {
    // The inner scope destroys the helper before the opener is reset and the line descriptor is
    // closed, even when an ASSERT is not involved.
    CSerialCommHelper helper;
    ASSERT_EQ(helper.Open(node, 115200, 0, 1, 8), kSOk);
    ASSERT_EQ(helper.Activate(), kSOk);
    ASSERT_EQ(::write(line, "READY\r", 6), 6);
    std::string out;
    ASSERT_EQ(helper.Read_Upto(out, '\r', 10000), kSOk);
    EXPECT_EQ(out, "READY\r");
    ASSERT_EQ(helper.Write("ID?\r", 4), kSOk);
    std::string sent;
    // One read may return fewer than the four bytes sent, so the pieces are joined. A ten-second
    // silence, an error or end of file ends the loop, and the comparison below then fails instead
    // of the test hanging.
    while (sent.size() < 4) {
      pollfd p{line, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      char buffer[16];
      ssize_t n = ::read(line, buffer, sizeof buffer);
      if (n <= 0) break;
      sent.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(sent, "ID?\r");
    ASSERT_EQ(::write(line, "12345", 5), 5);
    ASSERT_EQ(helper.Read_N(out, 5, 10000), kSOk);
    EXPECT_EQ(out, "12345");
    EXPECT_EQ(helper.Close(), kSOk);
  }
  // The opener is shared by the whole process, so it is cleared for the tests that follow.
  plat::dev::SetSerialPortOpener({});
  ::close(line);
}

TEST(SerialLogTest, HeaderLinesAndFooter) {
  plat::ScopedFakeClock fake;
  // The process id in the folder name keeps test runs going on at the same time apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("serial_log_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Kept outside the scope below, because the log writes its footer and closes the file only when
  // it is destroyed, and the file is read after that.
  std::string name;
  {
    CSerialLog log;
    log.Open(dir.string() + "/", "SerialIO", "ZQSERIAL:");
    ASSERT_TRUE(log.IsOpen());
    name = log.FileName();
    log.WriteLine("value %d", 42);
  }
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // file begins with the header.
  EXPECT_EQ(s.rfind("Starting log on computer: ", 0), 0u);
  EXPECT_NE(s.find(std::string(102, '-') + "\r\n\r\n"), std::string::npos);
  EXPECT_NE(s.find("] ZQSERIAL:     "), std::string::npos);
  EXPECT_NE(s.find("     value 42\r\n"), std::string::npos);
  EXPECT_NE(s.find("\r\nLogging Ended :  at "), std::string::npos);
  EXPECT_NE(name.find("SerialIO"), std::string::npos);
  EXPECT_EQ(name.substr(name.size() - 4), ".dmp");
  std::filesystem::remove_all(dir);
}

// With no file open WriteLine returns without output, so callers may log before Open or after it
// has failed.
TEST(SerialLogTest, NeverOpenedWritesNothing) {
  CSerialLog log;
  log.WriteLine("dropped");
  EXPECT_FALSE(log.IsOpen());
}

}  // namespace
}  // namespace trellon
