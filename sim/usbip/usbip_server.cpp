/*
 * Runs one accepting thread and one thread for each connection, and joins them all. Serve notes
 * its thread id in finished_ as its last step, AcceptLoop joins the noted threads before it adds a
 * connection, and Stop joins the rest. m_ guards connections_, finished_ and open_, while the
 * atomic stop_ is read without it.
 */
#include "sim/usbip/usbip_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/usbip/usbip_session.h"

namespace sim::usbip {

UsbipServer::UsbipServer(std::vector<std::shared_ptr<ExportedDevice>> devices, Log log)
    : devices_(std::move(devices)), log_(std::move(log)) {}

UsbipServer::~UsbipServer() {
  Stop();
}

bool UsbipServer::Start(uint16_t port, std::string* error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never beyond this machine
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    if (error) {
      *error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    }
    ::close(fd);
    return false;
  }
  // With port 0 the system picks the port, so the bound one is read back for Port.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  listener_ = fd;
  stop_ = false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void UsbipServer::AcceptLoop() {
  while (!stop_) {
    pollfd pfd{listener_, POLLIN, 0};
    int ready = ::poll(&pfd, 1, 100);
    if (ready <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Held until the thread is in connections_. A connection that ends at once has to wait for the
    // lock in Serve, so its id is not noted before its thread can be found.
    std::lock_guard<std::mutex> lock(m_);
    JoinFinishedLocked();
    open_.insert(fd);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void UsbipServer::Serve(int fd) {
  ServeConnection(fd, devices_, stop_, log_);
  // Erasing and closing under one lock keeps Stop from shutting down a descriptor number that was
  // already reused.
  std::lock_guard<std::mutex> lock(m_);
  open_.erase(fd);
  ::close(fd);
  finished_.push_back(std::this_thread::get_id());
}

void UsbipServer::JoinFinishedLocked() {
  for (std::thread::id id : finished_) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->get_id() == id) {
        it->join();  // it has left Serve; only its return is left
        connections_.erase(it);
        break;
      }
    }
  }
  finished_.clear();
}

void UsbipServer::Stop() {
  stop_ = true;
  // Once the acceptor is joined, no connection can be added behind the swap below.
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ >= 0) {
    ::close(listener_);
    listener_ = -1;
  }
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(connections_);
  }
  // Joined without the lock, because Serve needs it to finish.
  for (std::thread& t : threads) t.join();
}

}  // namespace sim::usbip
