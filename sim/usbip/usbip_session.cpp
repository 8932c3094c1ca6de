/*
 * Runs one connection on the caller's thread, through a Session that lives only for the call. One
 * operation request is read and dispatched; a successful import enters a loop that first retries
 * waiting URBs, then reads one message and acts on it. The queues in parked_ are the state that
 * submit, retry and unlink share: a URB that cannot finish at once enters one and leaves it when
 * answered or unlinked.
 */
#include "sim/usbip/usbip_session.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>

namespace sim::usbip {

namespace {

// Reads exactly `n` bytes; false on the end of the stream, an error or a stop.
bool ReadAll(int fd, uint8_t* p, size_t n, const std::atomic<bool>& stop) {
  // Polls in slices of 100 ms instead of blocking in recv, so a silent client cannot keep `stop`
  // from being noticed. recv may deliver less than asked: a 48-byte header arriving as 20 and 28
  // bytes takes two rounds.
  while (n > 0) {
    if (stop) return false;
    pollfd pfd{fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    ssize_t got = ::recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // by default end the whole process.
    ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// A URB with what its RET_SUBMIT must echo, so the reply can be built after the request's header
// is gone.
struct Pending {
  uint32_t seqnum = 0;
  uint32_t numberOfPackets = 0;
  Urb urb;
};

class Session {
 public:
  Session(int fd, const std::vector<std::shared_ptr<ExportedDevice>>& devices,
          const std::atomic<bool>& stop, const std::function<void(const std::string&)>& log)
      : fd_(fd), devices_(devices), stop_(stop), log_(log) {}

  void Run() {
    uint8_t head[kOpHeaderSize];
    if (!ReadAll(fd_, head, sizeof head, stop_)) return Log("connection closed before a request");
    OpHeader h = ParseOpHeader(head);
    if (h.version != kProtocolVersion) {
      Log("refused a request of protocol version " + Hex(h.version));
      // Clearing bit 15 turns a request code into its reply code: 0x8005 becomes 0x0005.
      return ReplyOp(static_cast<uint16_t>(h.code & 0x7FFF), kOpError);
    }
    if (h.code == kOpReqDevlist) return DeviceList();
    if (h.code == kOpReqImport) return Import();
    Log("refused unknown operation " + Hex(h.code));
    ReplyOp(static_cast<uint16_t>(h.code & 0x7FFF), kOpError);
  }

 private:
  void Log(const std::string& line) {
    if (log_) log_(line);
  }
  static std::string Hex(uint32_t v) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    // Digits come out lowest first, so each goes in front: 0x1a yields 'a', then '1'. The do-while
    // gives zero its one digit.
    do {
      s.insert(s.begin(), kDigits[v & 15]);
      v >>= 4;
    } while (v);
    return "0x" + s;
  }
  // The result of the write is dropped because every caller ends the connection right after.
  void ReplyOp(uint16_t code, uint32_t status) {
    std::vector<uint8_t> out;
    PutOpHeader(out, {kProtocolVersion, code, status});
    WriteAll(fd_, out);
  }

  void DeviceList() {
    std::vector<DeviceRecord> records;
    for (const auto& d : devices_) {
      if (d->Available()) records.push_back(d->Record());
    }
    std::vector<uint8_t> out;
    PutOpHeader(out, {kProtocolVersion, kOpRepDevlist, kOpOk});
    // Counts the filtered list, so it matches the records that follow. With no device available
    // the reply is the 8-byte header and a zero count, 12 bytes.
    PutBe32(out, static_cast<uint32_t>(records.size()));
    for (const DeviceRecord& r : records) PutDeviceRecord(out, r, true);
    WriteAll(fd_, out);
  }

  void Import() {
    uint8_t busid[kBusIdSize];
    if (!ReadAll(fd_, busid, sizeof busid, stop_)) return Log("import request cut short");
    const std::string wanted = FieldText(busid, sizeof busid);
    std::shared_ptr<ExportedDevice> device;
    for (const auto& d : devices_) {
      if (d->Record().busid == wanted) device = d;
    }
    if (!device) {
      Log("import of unknown bus id '" + wanted + "'");
      return ReplyOp(kOpRepImport, kOpNoDevice);
    }
    if (!device->Available()) {
      Log("import of " + wanted + ": not on the bus now");
      return ReplyOp(kOpRepImport, kOpNotAvailable);
    }
    // Comes last because the refusals above then have no attachment to undo.
    if (!device->Attach()) {
      Log("import of " + wanted + ": held by another client");
      return ReplyOp(kOpRepImport, kOpDeviceBusy);
    }
    std::vector<uint8_t> out;
    PutOpHeader(out, {kProtocolVersion, kOpRepImport, kOpOk});
    PutDeviceRecord(out, device->Record(), false);
    // A failed write still falls through to Detach; a return from inside this block would skip it.
    if (WriteAll(fd_, out)) {
      Log("imported " + wanted);
      std::string why = Urbs(*device);
      Log("connection of " + wanted + " ended: " + why);
    }
    device->Detach();
  }

  // The URB stage; returns why it ended.
  std::string Urbs(ExportedDevice& device) {
    while (!stop_) {
      if (!device.Connected()) return "the device left the bus";
      if (!RetryParked(device)) return "the device left the bus";
      pollfd pfd{fd_, POLLIN, 0};
      // The timeout limits how long a quiet client delays the next look at stop_, the device and
      // the queues: 50 ms at most.
      int ready = ::poll(&pfd, 1, parked_.empty() ? 50 : 2);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return "poll failed";
      if (ready == 0) continue;
      uint8_t head[kUrbHeaderSize];
      if (!ReadAll(fd_, head, sizeof head, stop_)) return "the client closed the connection";
      UrbHeader h = ParseUrbHeader(head);
      if (h.command == kCmdSubmit) {
        // An empty string means go on; other text ends the connection and becomes the logged
        // reason.
        std::string error = Submit(device, h);
        if (!error.empty()) return error;
      } else if (h.command == kCmdUnlink) {
        if (!Unlink(h)) return "the client closed the connection";
      } else {
        return "unknown command " + Hex(h.command);
      }
    }
    return "the server stops";
  }

  std::string Submit(ExportedDevice& device, const UrbHeader& h) {
    Pending p;
    p.seqnum = h.seqnum;
    const uint32_t length = h.word[1];
    const uint32_t packets = h.word[3];
    // Both 0 and 0xFFFFFFFF mean "not isochronous", and the reply then carries 0 packets.
    const bool iso = packets != 0 && packets != 0xFFFFFFFFu;
    // The limits are tested before a buffer is sized from these client values. A refusal has to
    // end the connection: the payload behind the header stays unread, so the next header could not
    // be found.
    if (h.ep > 15 || h.direction > kDirIn) return "a submit for endpoint " + Hex(h.ep);
    if (length > kMaxUrbBytes) return "a submit of " + std::to_string(length) + " bytes";
    if (iso && packets > kMaxIsoPackets)
      return "a submit of " + std::to_string(packets) + " packets";
    p.numberOfPackets = iso ? packets : (packets == 0xFFFFFFFFu ? 0 : packets);
    Urb& urb = p.urb;
    // Bit 7 holds the direction, as in a USB endpoint address: endpoint 2 is 0x82 for IN and 0x02
    // for OUT, so each direction has its own queue.
    urb.endpoint = static_cast<uint8_t>(h.ep | (h.direction == kDirIn ? 0x80 : 0));
    urb.flags = h.word[0];
    urb.setup = h.setup;
    urb.length = length;
    // Only OUT data follows the header, and it precedes the packet descriptors, so the two reads
    // must stay in this order.
    if (h.direction == kDirOut && length > 0) {
      urb.out.resize(length);
      if (!ReadAll(fd_, urb.out.data(), length, stop_)) return "a submit cut short";
    }
    if (iso) {
      std::vector<uint8_t> descriptors(size_t{packets} * kIsoDescriptorSize);
      if (!ReadAll(fd_, descriptors.data(), descriptors.size(), stop_)) return "a submit cut short";
      for (uint32_t i = 0; i < packets; ++i) {
        urb.iso.push_back(ParseIsoPacket(descriptors.data() + size_t{i} * kIsoDescriptorSize));
      }
    }
    std::deque<Pending>& queue = parked_[urb.endpoint];
    // Submitting now would overtake earlier URBs of the endpoint. With 7 and 8 waiting, 9 becomes
    // third and is first tried once both are gone.
    if (!queue.empty()) {
      queue.push_back(std::move(p));  // behind the URBs that wait on its endpoint
      return "";
    }
    UrbResult r = device.Submit(urb);
    if (r.kind == UrbResult::Kind::kGone) return "the device left the bus";
    if (r.kind == UrbResult::Kind::kWait) {
      queue.push_back(std::move(p));
      return "";
    }
    if (!Complete(p, r)) return "the client closed the connection";
    return "";
  }

  // Submits the first waiting URB of each endpoint again; false when the device is gone.
  bool RetryParked(ExportedDevice& device) {
    for (auto& kv : parked_) {
      std::deque<Pending>& queue = kv.second;
      // Drains the queue until the device says wait; the break leaves this endpoint only, so the
      // others still get their turn. The entry is popped after Complete, which reads it by
      // reference.
      while (!queue.empty()) {
        UrbResult r = device.Submit(queue.front().urb);
        if (r.kind == UrbResult::Kind::kGone) return false;
        if (r.kind == UrbResult::Kind::kWait) break;
        if (!Complete(queue.front(), r)) return false;
        queue.pop_front();
      }
    }
    return true;
  }

  bool Complete(const Pending& p, const UrbResult& r) {
    std::vector<uint8_t> out;
    UrbHeader h;
    h.command = kRetSubmit;
    h.seqnum = p.seqnum;
    uint32_t errors = 0;
    for (const IsoPacket& i : r.iso) errors += i.status != 0 ? 1 : 0;
    // IN reports the bytes appended below, OUT the device's own count, as no data goes back.
    // Isochronous URBs use the device's count in both directions.
    uint32_t actual = p.urb.In() ? static_cast<uint32_t>(r.in.size()) : r.actualLength;
    if (!p.urb.iso.empty()) actual = r.actualLength;
    // A negative status travels as two's complement: -32 goes out as 0xFFFFFFE0.
    h.word = {static_cast<uint32_t>(r.status), actual, static_cast<uint32_t>(r.startFrame),
              p.numberOfPackets, errors};
    PutUrbHeader(out, h);
    if (p.urb.In()) out.insert(out.end(), r.in.begin(), r.in.end());
    if (!p.urb.iso.empty()) {
      // Every packet goes back, also when the device did not say how it went.
      for (size_t i = 0; i < p.urb.iso.size(); ++i) {
        // If the device reported 2 packets of 3, the third keeps its requested offset and length
        // but gets actual length 0 and the status of the whole URB.
        IsoPacket packet = i < r.iso.size() ? r.iso[i] : p.urb.iso[i];
        if (i >= r.iso.size()) {
          packet.actualLength = 0;
          packet.status = r.status;
        }
        PutIsoPacket(out, packet);
      }
    }
    return WriteAll(fd_, out);
  }

  bool Unlink(const UrbHeader& h) {
    const uint32_t target = h.word[0];
    int32_t status = kUrbOk;  // done already: its RET_SUBMIT went out
    for (auto& kv : parked_) {
      for (auto it = kv.second.begin(); it != kv.second.end(); ++it) {
        if (it->seqnum == target) {
          // Erasing invalidates `it`, so the inner loop must stop here; the changed status then
          // stops the outer one.
          kv.second.erase(it);
          status = kUrbUnlinked;
          break;
        }
      }
      if (status != kUrbOk) break;
    }
    std::vector<uint8_t> out;
    UrbHeader r;
    r.command = kRetUnlink;
    // The reply carries the seqnum of the unlink request itself, not that of its target.
    r.seqnum = h.seqnum;
    r.word[0] = static_cast<uint32_t>(status);
    PutUrbHeader(out, r);
    return WriteAll(fd_, out);
  }

  int fd_;
  // These are references, so what they name must outlive the Session; a stop set elsewhere is seen
  // here.
  const std::vector<std::shared_ptr<ExportedDevice>>& devices_;
  const std::atomic<bool>& stop_;
  const std::function<void(const std::string&)>& log_;
  std::map<uint8_t, std::deque<Pending>> parked_;  // by endpoint
};

}  // namespace

void ServeConnection(int fd, const std::vector<std::shared_ptr<ExportedDevice>>& devices,
                     const std::atomic<bool>& stop,
                     const std::function<void(const std::string&)>& log) {
  Session(fd, devices, stop, log).Run();
}

}  // namespace sim::usbip
