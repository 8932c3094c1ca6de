/*
 * Serial ports on tty nodes, behind the dev::SerialPort interface and with Windows error numbers.
 * A port name is turned into a node path, the node is opened and locked, and the descriptor passes
 * to a port object that owns it until Close. Reads and writes go straight to the descriptor, while
 * a watcher thread polls the same descriptor and sets the comm event. The two sides hand over
 * through a few flags under one mutex: the watcher reports arrived bytes once, then sleeps until a
 * read finds the line empty. Failures leave their number in the last error.
 */
#include "platform/linux/tty_serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"

namespace plat::lnx {
namespace {

namespace fsys = std::filesystem;

// A write that the line does not take within this long is a short write.
constexpr int kWriteStallMs = 5000;

// Pairs a plain baud rate with its termios code. The table is searched both ways, by code when
// settings are read and by rate when they are set, so a rate missing here can be neither set nor
// reported.
struct BaudCode {
  uint32_t baud;
  speed_t code;
};
constexpr BaudCode kBauds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Takes the errno value as an argument, so a caller that makes another call before reporting must
// save errno first, as OpenTtySerialPort does around close.
uint32_t ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
      return kErrorAccessDenied;
    case ENOTTY:
      return kErrorInvalidHandle;
    case EIO:
      return kErrorDeviceNotConnected;
    default:
      return kErrorGenFailure;
  }
}

// Lets a method record the error and return false in one statement.
bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// m_ guards mask_, drained_, hungUp_ and closing_, which the watcher shares with the callers. fd_
// is read by the watcher without the lock, so it may change only after the watcher has been
// joined, as Close does.
class TtySerialPort : public dev::SerialPort {
 public:
  explicit TtySerialPort(int fd) : fd_(fd), event_(true, false) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    watcher_ = std::thread([this] { Watch(); });
  }
  // The thread must be joined before the members it uses go away; destroying a joinable
  // std::thread would also end the program.
  ~TtySerialPort() override { Close(); }

  // Only the kEvRxChar bit matters to the watcher. Until it is set, the watcher sleeps and
  // arriving bytes set no event; the notify makes it check the new mask.
  bool SetCommMask(uint32_t mask) override {
    if (fd_ < 0) return Fail(kErrorInvalidHandle);
    std::lock_guard<std::mutex> hold(m_);
    mask_ = mask;
    cv_.notify_all();
    return true;
  }

  bool GetCommState(dev::SerialSettings* s) override {
    termios t{};
    if (fd_ < 0) return Fail(kErrorInvalidHandle);
    if (tcgetattr(fd_, &t) != 0) return Fail(ErrorFromErrno(errno));
    const speed_t speed = cfgetospeed(&t);
    // Stays 0 when the line runs at a speed outside the table.
    s->baudRate = 0;
    for (const BaudCode& b : kBauds) {
      if (b.code == speed) s->baudRate = b.baud;
    }
    switch (t.c_cflag & CSIZE) {
      case CS5:
        s->byteSize = 5;
        break;
      case CS6:
        s->byteSize = 6;
        break;
      case CS7:
        s->byteSize = 7;
        break;
      default:
        s->byteSize = 8;
        break;
    }
    // CMSPAR turns odd and even into mark and space. The numbers are 0 none, 1 odd, 2 even, 3
    // mark, 4 space, so PARENB with CMSPAR and PARODD reads as 3.
    if (!(t.c_cflag & PARENB)) {
      s->parity = 0;
    } else if (t.c_cflag & CMSPAR) {
      s->parity = (t.c_cflag & PARODD) ? 3 : 4;
    } else {
      s->parity = (t.c_cflag & PARODD) ? 1 : 2;
    }
    // CSTOPB means one and a half stop bits with five data bits and two otherwise, so byteSize
    // must be known by now.
    s->stopBits = (t.c_cflag & CSTOPB) ? (s->byteSize == 5 ? dev::kOne5StopBits : dev::kTwoStopBits)
                                       : dev::kOneStopBit;
    int lines = 0;
    // Asks the real line first; where the node has no modem lines, the value last given to
    // SetCommState is reported.
    s->dtrControlEnable = ioctl(fd_, TIOCMGET, &lines) == 0 ? (lines & TIOCM_DTR) != 0 : dtr_;
    s->dsrSensitivity = false;
    s->outxDsrFlow = false;
    return true;
  }

  // The values are checked before tcsetattr, so a refused value leaves the line as it was. The
  // current termios is the starting point, which keeps the fields not touched here.
  bool SetCommState(const dev::SerialSettings& s) override {
    if (fd_ < 0) return Fail(kErrorInvalidHandle);
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return Fail(ErrorFromErrno(errno));
    const BaudCode* baud = std::find_if(std::begin(kBauds), std::end(kBauds),
                                        [&](const BaudCode& b) { return b.baud == s.baudRate; });
    if (baud == std::end(kBauds)) return Fail(kErrorInvalidParameter);
    tcflag_t size = 0;
    switch (s.byteSize) {
      case 5:
        size = CS5;
        break;
      case 6:
        size = CS6;
        break;
      case 7:
        size = CS7;
        break;
      case 8:
        size = CS8;
        break;
      default:
        return Fail(kErrorInvalidParameter);
    }
    // One and a half stop bits exist only with five data bits, as on a
    // Windows port; termios gives them as "two" there.
    if (s.stopBits == dev::kOne5StopBits && s.byteSize != 5) return Fail(kErrorInvalidParameter);
    if (s.stopBits == dev::kTwoStopBits && s.byteSize == 5) return Fail(kErrorInvalidParameter);
    if (s.parity > 4) return Fail(kErrorInvalidParameter);
    if (s.dsrSensitivity || s.outxDsrFlow) return Fail(kErrorNotSupported);
    // Raw mode comes first because cfmakeraw itself selects eight data bits without parity; called
    // later it would undo the choices below.
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL makes the line ignore carrier detect, so a device that does not raise it still works;
    // CREAD turns the receiver on.
    t.c_cflag |= size | CLOCAL | CREAD;
    if (s.stopBits != dev::kOneStopBit) t.c_cflag |= CSTOPB;
    // Parity 3, for example, gets PARENB, PARODD and CMSPAR, and parity 4 gets PARENB and CMSPAR;
    // GetCommState reads them back the same way.
    if (s.parity != 0) t.c_cflag |= PARENB;
    if (s.parity == 1 || s.parity == 3) t.c_cflag |= PARODD;
    if (s.parity >= 3) t.c_cflag |= CMSPAR;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, baud->code) != 0 || cfsetospeed(&t, baud->code) != 0) {
      return Fail(kErrorInvalidParameter);
    }
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return Fail(ErrorFromErrno(errno));
    // A pseudo-terminal has no modem lines; there DTR is only remembered.
    int dtr = TIOCM_DTR;
    // TIOCMBIS and TIOCMBIC change only the bits passed in, so RTS keeps its state.
    if (ioctl(fd_, s.dtrControlEnable ? TIOCMBIS : TIOCMBIC, &dtr) != 0 && errno != ENOTTY &&
        errno != EINVAL) {
      return Fail(ErrorFromErrno(errno));
    }
    dtr_ = s.dtrControlEnable;
    return true;
  }

  // Changes only the two read limits and keeps the rest of the line settings, so it also works
  // before any SetCommState.
  bool SetReadReturnsAtOnce() override {
    if (fd_ < 0) return Fail(kErrorInvalidHandle);
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return Fail(ErrorFromErrno(errno));
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return Fail(ErrorFromErrno(errno));
    return true;
  }

  Event& CommEvent() override { return event_; }

  // Makes one read, which may bring fewer bytes than asked for. The caller has to go on until
  // *done is 0: only that empty read lets the watcher report new bytes.
  bool Read(uint8_t* buffer, size_t length, size_t* done) override {
    *done = 0;
    if (fd_ < 0) return Fail(kErrorInvalidHandle);
    // A zero-length read would return 0 and be taken for an empty line, waking the watcher while
    // bytes may still be waiting.
    if (length == 0) return true;
    ssize_t got = ::read(fd_, buffer, length);
    if (got > 0) {
      *done = static_cast<size_t>(got);
      return true;
    }
    // With no time-out set a read of a line without data returns 0 or
    // EAGAIN; only a line that hung up ends there.
    if (got == 0 || errno == EAGAIN || errno == EINTR) {
      std::lock_guard<std::mutex> hold(m_);
      if (hungUp_) return Fail(kErrorDeviceNotConnected);
      // Everything that had arrived is read: the watcher looks again.
      drained_ = true;
      cv_.notify_all();
      return true;
    }
    return Fail(ErrorFromErrno(errno));
  }

  // Goes on until all bytes are taken. If the line takes 6 of 10, *done is 6 and the next round
  // offers the other 4. On failure *done still tells how many went out.
  bool Write(const uint8_t* data, size_t length, size_t* done) override {
    *done = 0;
    if (fd_ < 0) return Fail(kErrorInvalidHandle);
    while (*done < length) {
      ssize_t put = ::write(fd_, data + *done, length - *done);
      if (put > 0) {
        *done += static_cast<size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno != EAGAIN) return Fail(ErrorFromErrno(errno));
      pollfd p{fd_, POLLOUT, 0};
      // The limit applies to each wait, not to the whole write, so a slow line that keeps taking
      // bytes does not time out.
      int ready = ::poll(&p, 1, kWriteStallMs);
      if (ready == 0) return Fail(kErrorSemTimeout);
      if (ready < 0 && errno != EINTR) return Fail(ErrorFromErrno(errno));
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return Fail(kErrorDeviceNotConnected);
    }
    return true;
  }

  // The order matters: wake the watcher, join it, then close the descriptors it polls. A second
  // call returns true and does nothing.
  bool Close() override {
    {
      std::lock_guard<std::mutex> hold(m_);
      if (closing_) return true;
      closing_ = true;
      cv_.notify_all();
    }
    // The notify reaches a watcher asleep on the condition variable, this byte one that is blocked
    // in poll.
    if (wake_[1] >= 0) {
      const char b = 1;
      [[maybe_unused]] ssize_t ignored = ::write(wake_[1], &b, 1);
    }
    if (watcher_.joinable()) watcher_.join();
    for (int& fd : wake_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    bool ok = true;
    if (fd_ >= 0) {
      // A flock lock belongs to the open file, which a forked child shares; unlocking here frees
      // the port even if such a copy is still open.
      flock(fd_, LOCK_UN);
      ok = ::close(fd_) == 0;
      fd_ = -1;
    }
    return ok ? true : Fail(kErrorInvalidHandle);
  }

 private:
  void Watch() {
    for (;;) {
      {
        // Wait until the program reads what arrived (or masks the event in).
        std::unique_lock<std::mutex> hold(m_);
        // Poll would return at once for as long as unread bytes remain, so without drained_ this
        // loop would spin.
        cv_.wait(hold, [&] { return closing_ || (drained_ && (mask_ & dev::kEvRxChar)); });
        if (closing_) return;
      }
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int ready = ::poll(p, wake_[0] >= 0 ? 2 : 1, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // With only one entry polled, this field keeps the 0 it was initialized with.
      if (p[1].revents) return;
      if (p[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        const bool hungUp = (p[0].revents & (POLLERR | POLLHUP)) != 0;
        {
          std::lock_guard<std::mutex> hold(m_);
          // The flags must change before the event is set. Otherwise a woken reader could empty
          // the line and set drained_ first, and this line would clear it again, leaving the
          // watcher asleep for good.
          drained_ = false;
          // A hung-up line is read to its end; then reads fail.
          if (hungUp) hungUp_ = true;
        }
        event_.Set();
        if (hungUp) return;
      } else if (p[0].revents & POLLNVAL) {
        return;
      }
    }
  }

  int fd_;
  int wake_[2] = {-1, -1};
  Event event_;
  std::mutex m_;
  std::condition_variable cv_;
  uint32_t mask_ = 0;
  bool drained_ = true;
  bool closing_ = false;
  bool dtr_ = false;
  bool hungUp_ = false;
  std::thread watcher_;
};

// The number a node name ends in ("ttyUSB12" -> 12), or -1.
int NodeNumber(const std::string& name, const std::string& stem) {
  if (name.rfind(stem, 0) != 0 || name.size() == stem.size()) return -1;
  int n = 0;
  for (size_t i = stem.size(); i < name.size(); ++i) {
    // The limit is tested before the multiplication, so n stays at or below 1000009 and cannot
    // overflow an int.
    if (name[i] < '0' || name[i] > '9' || n > 100000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

// Sorted by number and not by text, so ttyUSB2 comes before ttyUSB10. A directory that cannot be
// opened yields no adapters.
std::vector<std::string> Adapters(const std::string& devRoot) {
  std::vector<std::string> found;
  for (const char* stem : {"ttyUSB", "ttyACM"}) {
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code ec;
    for (const fsys::directory_entry& e : fsys::directory_iterator(devRoot, ec)) {
      const std::string name = e.path().filename().string();
      int n = NodeNumber(name, stem);
      if (n >= 0) nodes.emplace_back(n, e.path().string());
    }
    std::sort(nodes.begin(), nodes.end());
    for (auto& node : nodes) found.push_back(node.second);
  }
  return found;
}

}  // namespace

std::string TtyNodeForPortName(const std::string& name, const std::string& devRoot) {
  std::string n = name;
  if (n.rfind("\\\\.\\", 0) == 0) n = n.substr(4);
  if (n.rfind("/dev/", 0) == 0) return n.find("/../") == std::string::npos ? n : std::string();
  if (n.size() < 4 || (n[0] != 'C' && n[0] != 'c') || (n[1] != 'O' && n[1] != 'o') ||
      (n[2] != 'M' && n[2] != 'm')) {
    return {};
  }
  int number = NodeNumber(n.substr(3), "");
  if (number < 1) return {};
  // The built-in node is not checked for existence; a missing one shows up when it is opened.
  if (number <= 4) return devRoot + "/ttyS" + std::to_string(number - 1);
  std::vector<std::string> adapters = Adapters(devRoot);
  // COM5 is index 0. With adapters ttyUSB0, ttyUSB1 and ttyACM0, COM7 gives index 2, ttyACM0, and
  // COM8 gives "". Plugging or unplugging an adapter can therefore shift the numbers.
  const size_t index = static_cast<size_t>(number - 5);
  return index < adapters.size() ? adapters[index] : std::string();
}

std::shared_ptr<dev::SerialPort> OpenTtySerialPort(const std::string& node, uint32_t* error) {
  auto fail = [&](uint32_t e) -> std::shared_ptr<dev::SerialPort> {
    if (error) *error = e;
    SetLastError(e);
    return nullptr;
  };
  if (node.empty()) return fail(kErrorFileNotFound);
  // O_NONBLOCK keeps open from waiting for carrier, and O_NOCTTY keeps the line from becoming the
  // controlling terminal of the process.
  int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(ErrorFromErrno(errno));
  if (!isatty(fd)) {
    ::close(fd);
    return fail(kErrorInvalidHandle);
  }
  // Not shared: one program has the port at a time.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    return fail(e == EWOULDBLOCK ? kErrorAccessDenied : ErrorFromErrno(e));
  }
  if (error) *error = kErrorSuccess;
  return std::make_shared<TtySerialPort>(fd);
}

// A name that leads to no node becomes an empty path, which OpenTtySerialPort reports as
// kErrorFileNotFound.
void RegisterTtySerialPorts() {
  dev::SetSerialPortOpener([](const std::string& name, uint32_t* error) {
    return OpenTtySerialPort(TtyNodeForPortName(name), error);
  });
}

}  // namespace plat::lnx
