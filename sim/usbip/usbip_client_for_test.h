// A small USB/IP client for tests: the operation requests of the usbip tool
// and the URB messages of vhci-hcd, over a TCP connection to a server on
// 127.0.0.1. Every read gives up after a few seconds, so a server that does
// not answer fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/usbip/usbip_wire.h"

namespace sim::usbip {

// Speaks the client side of USB/IP over one blocking socket, in two stages. Import comes before
// any URB, because it keeps the device id that Submit and Unlink put in their messages. Those two
// only send and return a sequence number; Next takes whichever reply arrives first and uses
// submitted_ to know what follows its header. Urb pairs one Submit with one Next, and Control and
// Command build on it, so they need a connection with no other reply outstanding. Nothing is
// locked, so a client belongs to one thread.
class UsbipClientForTest {
 public:
  // The limit holds for each wait, not for a whole Read: every piece that arrives starts it again.
  static constexpr int kWayOutMs = 10000;

  explicit UsbipClientForTest(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      // A failed connect shows in Open, and Send and Read then return false.
      fd_ = -1;
    }
  }
  ~UsbipClientForTest() { Close(); }
  UsbipClientForTest(const UsbipClientForTest&) = delete;
  UsbipClientForTest& operator=(const UsbipClientForTest&) = delete;

  bool Open() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool Send(const std::vector<uint8_t>& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into a false result; without it SIGPIPE
    // could end the test process.
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size());
  }
  // Exactly `n` bytes, or false (closed, nothing in time).
  bool Read(std::vector<uint8_t>& out, size_t n) {
    // The buffer has its full size even when the read fails, so callers must go by the result and
    // not by the size.
    out.resize(n);
    size_t got = 0;
    while (got < n) {
      pollfd p{fd_, POLLIN, 0};
      if (fd_ < 0 || ::poll(&p, 1, kWayOutMs) <= 0) return false;
      ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }
  // The server closed the connection (and sent nothing more).
  bool ClosedByServer() {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&p, 1, kWayOutMs) <= 0) return false;
    uint8_t b;
    // This takes a byte off the stream if one is waiting, so replies can no longer be parsed after
    // it returned false for that reason.
    return ::recv(fd_, &b, 1, 0) == 0;
  }
  // Nothing arrives for a short while.
  bool Quiet(int ms = 200) {
    pollfd p{fd_, POLLIN, 0};
    // A close by the server also makes the socket readable, so the result is false then too.
    // Nothing is read, and a reply that did arrive is left for Next.
    return ::poll(&p, 1, ms) == 0;
  }

  // The operation stage.
  std::vector<DeviceRecord> DevList(uint32_t* status = nullptr) {
    std::vector<uint8_t> req;
    PutOpHeader(req, {kProtocolVersion, kOpReqDevlist, 0});
    std::vector<DeviceRecord> out;
    std::vector<uint8_t> b;
    if (!Send(req) || !Read(b, kOpHeaderSize + 4)) return out;
    OpHeader h = ParseOpHeader(b.data());
    if (status) *status = h.code == kOpRepDevlist ? h.status : 0xFFFFFFFF;
    uint32_t n = GetBe32(b.data() + kOpHeaderSize);
    // A read that fails ends the list early, so the caller gets fewer records than the server
    // announced.
    for (uint32_t i = 0; i < n && Read(b, kDeviceRecordSize); ++i) {
      DeviceRecord r = ParseDeviceRecord(b.data());
      // Taken before the inner loop, which reuses the buffer for the interface records.
      uint8_t interfaces = InterfaceCountOf(b.data());
      for (uint8_t k = 0; k < interfaces && Read(b, kInterfaceRecordSize); ++k) {
        r.interfaces.push_back({b[0], b[1], b[2]});
      }
      out.push_back(r);
    }
    return out;
  }
  // The status of the import reply (0xFFFFFFFF when none came).
  uint32_t Import(const std::string& busid, DeviceRecord* record = nullptr) {
    std::vector<uint8_t> req;
    PutOpHeader(req, {kProtocolVersion, kOpReqImport, 0});
    std::vector<uint8_t> id(kBusIdSize, 0);
    // Copies at most kBusIdSize - 1 bytes into the zeroed field, so the id stays terminated
    // however long it is.
    std::memcpy(id.data(), busid.data(), std::min(busid.size(), kBusIdSize - 1));
    req.insert(req.end(), id.begin(), id.end());
    std::vector<uint8_t> b;
    if (!Send(req) || !Read(b, kOpHeaderSize)) return 0xFFFFFFFF;
    OpHeader h = ParseOpHeader(b.data());
    if (h.code != kOpRepImport) return 0xFFFFFFFF;
    // A refusal is taken to end with the header; waiting for a device record here would run into
    // the time limit.
    if (h.status != kOpOk) return h.status;
    if (!Read(b, kDeviceRecordSize)) return 0xFFFFFFFF;
    if (record) *record = ParseDeviceRecord(b.data());
    devid_ = ParseDeviceRecord(b.data()).DevId();
    return kOpOk;
  }

  // The URB stage.
  struct Reply {
    // Set only once everything that belongs to the reply was read; the header may be filled in
    // while this is still false.
    bool received = false;
    UrbHeader header;
    std::vector<uint8_t> data;
    std::vector<IsoPacket> iso;
    int32_t Status() const { return static_cast<int32_t>(header.word[0]); }
    uint32_t Actual() const { return header.word[1]; }
  };
  uint32_t Submit(uint8_t endpoint, uint32_t length, const std::vector<uint8_t>& out = {},
                  std::array<uint8_t, 8> setup = {}, const std::vector<IsoPacket>& iso = {},
                  uint32_t flags = 0) {
    UrbHeader h;
    h.command = kCmdSubmit;
    h.seqnum = ++seqnum_;
    h.devid = devid_;
    // The direction bit travels apart from the number: 0x81 becomes kDirIn with endpoint 1.
    const bool in = (endpoint & 0x80) != 0;
    h.direction = in ? kDirIn : kDirOut;
    h.ep = endpoint & 0x0F;
    h.word = {flags | (in ? 0x200u : 0u), length, 0, static_cast<uint32_t>(iso.size()), 0};
    h.setup = setup;
    std::vector<uint8_t> b;
    PutUrbHeader(b, h);
    if (!in) b.insert(b.end(), out.begin(), out.end());
    for (const IsoPacket& p : iso) PutIsoPacket(b, p);
    Send(b);
    // Next needs both values to find the end of this URB's reply in the stream.
    submitted_[h.seqnum] = {in, iso.size()};
    return h.seqnum;
  }
  uint32_t Unlink(uint32_t seqnum) {
    UrbHeader h;
    h.command = kCmdUnlink;
    h.seqnum = ++seqnum_;
    h.devid = devid_;
    // The message has a sequence number of its own, which the function returns; the URB to take
    // back is named in the first word.
    h.word[0] = seqnum;
    std::vector<uint8_t> b;
    PutUrbHeader(b, h);
    Send(b);
    return h.seqnum;
  }
  // The next RET_SUBMIT or RET_UNLINK with what follows it.
  Reply Next() {
    Reply r;
    std::vector<uint8_t> b;
    if (!Read(b, kUrbHeaderSize)) return r;
    r.header = ParseUrbHeader(b.data());
    if (r.header.command == kRetSubmit) {
      // A sequence number that was not submitted yields {false, 0}, so only the header is read for
      // it.
      auto sent = submitted_[r.header.seqnum];
      // An OUT reply also reports a length, but no data follows it. Reading 512 bytes after a
      // 512-byte write would wait in vain or swallow the next reply.
      if (sent.first && r.Actual() > 0 && !Read(r.data, r.Actual())) return r;
      for (size_t i = 0; i < sent.second; ++i) {
        if (!Read(b, kIsoDescriptorSize)) return r;
        r.iso.push_back(ParseIsoPacket(b.data()));
      }
    }
    r.received = true;
    return r;
  }
  Reply Urb(uint8_t endpoint, uint32_t length, const std::vector<uint8_t>& out = {},
            std::array<uint8_t, 8> setup = {}, const std::vector<IsoPacket>& iso = {}) {
    Submit(endpoint, length, out, setup, iso);
    return Next();
  }
  Reply Control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                const std::vector<uint8_t>& out = {}) {
    // The 16-bit fields go low byte first: value 0x0100 is sent as 0x00, 0x01.
    std::array<uint8_t, 8> s = {type,
                                request,
                                static_cast<uint8_t>(value),
                                static_cast<uint8_t>(value >> 8),
                                static_cast<uint8_t>(index),
                                static_cast<uint8_t>(index >> 8),
                                static_cast<uint8_t>(length),
                                static_cast<uint8_t>(length >> 8)};
    return Urb((type & 0x80) ? 0x80 : 0x00, length, out, s);
  }

  // One SCSI command through the bulk-only transport (bulk OUT 0x02, IN 0x81).
  struct Scsi {
    bool ok = false;         // every stage got its reply
    int32_t dataStatus = 0;  // URB status of the data stage
    std::vector<uint8_t> data;
    uint8_t status = 0xFF;  // CSW status
    uint32_t residue = 0;
    uint32_t tag = 0;
  };
  Scsi Command(const std::vector<uint8_t>& cdb, uint32_t inLength,
               const std::vector<uint8_t>& out = {}, uint8_t lun = 0) {
    Scsi s;
    std::vector<uint8_t> cbw(31, 0);
    // Data in `out` makes this a write of that size, and inLength is then ignored. With both empty
    // there is no data stage.
    const uint32_t length = out.empty() ? inLength : static_cast<uint32_t>(out.size());
    s.tag = ++tag_;
    PutLe32(cbw, 0, 0x43425355);
    PutLe32(cbw, 4, s.tag);
    PutLe32(cbw, 8, length);
    cbw[12] = out.empty() ? 0x80 : 0x00;
    cbw[13] = lun;
    cbw[14] = static_cast<uint8_t>(cdb.size());
    // The command starts at byte 15, so 16 bytes just fill the 31-byte wrapper. The length byte
    // before it keeps the caller's size even when the copy is cut.
    std::memcpy(cbw.data() + 15, cdb.data(), std::min<size_t>(cdb.size(), 16));
    Reply r = Urb(0x02, 31, cbw);
    if (!r.received || r.Status() != 0) return s;
    if (length > 0) {
      r = out.empty() ? Urb(0x81, length) : Urb(0x02, length, out);
      if (!r.received) return s;
      // A failed data stage is only recorded, because the status stage is still read after it.
      s.dataStatus = r.Status();
      s.data = r.data;
    }
    r = Urb(0x81, 13);
    if (!r.received || r.Status() != 0 || r.data.size() != 13) return s;
    // The tag ties the status to this command; one left over from an earlier command makes ok
    // false.
    s.ok = GetLe32(r.data, 0) == 0x53425355 && GetLe32(r.data, 4) == s.tag;
    s.residue = GetLe32(r.data, 8);
    s.status = r.data[12];
    return s;
  }

  static void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  static uint32_t GetLe32(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened to unsigned first, since a plain byte promotes to int and a shift by 24
    // could reach its sign bit.
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
  }

 private:
  int fd_ = -1;
  uint32_t seqnum_ = 0;
  uint32_t tag_ = 0;
  uint32_t devid_ = 0;
  std::map<uint32_t, std::pair<bool, size_t>> submitted_;  // seqnum -> IN, iso packets
};

}  // namespace sim::usbip
