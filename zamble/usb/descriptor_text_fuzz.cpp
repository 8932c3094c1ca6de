// Fuzzes the descriptor text with records of any bytes. Input layout:
//   flags (bit 0 hub node information, bit 1 port connection, bit 2 raw strings),
//   [76 bytes node information], [u16 n, n bytes of the connection record],
//   u16 n, n bytes of configuration descriptors, then string records of
//   index, u16 language, u8 n, n bytes, to the end.
// Every block is also rendered from a buffer of exactly its size, so the
// sanitizer sees any read past it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "zamble/usb/bus_records.h"
#include "zamble/usb/descriptor_text.h"

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}
  size_t Left() const { return left_; }
  uint8_t U8() { return Take(1).empty() ? 0 : last_[0]; }
  uint16_t U16() {
    std::vector<uint8_t> b = Take(2);
    return b.size() == 2 ? static_cast<uint16_t>(b[0] | (b[1] << 8)) : 0;
  }
  std::vector<uint8_t> Take(size_t n) {
    n = std::min(n, left_);
    last_.assign(p_, p_ + n);
    p_ += n;
    left_ -= n;
    return last_;
  }

 private:
  const uint8_t* p_;
  size_t left_;
  std::vector<uint8_t> last_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t flags = in.U8();
  zamble::BusNodeRecord record;
  if (flags & 1) {
    std::array<uint8_t, zamble::kNodeInformationSize> info{};
    std::vector<uint8_t> b = in.Take(info.size());
    std::copy(b.begin(), b.end(), info.begin());
    record.nodeInformation = info;
    record.hubName = "USB#ROOT_HUB#4&1";
  }
  if (flags & 2) {
    record.connection = std::make_unique<zamble::PortConnectionRecord>();
    std::vector<uint8_t> b = in.Take(std::min<size_t>(in.U16(), zamble::kPortConnectionRecordSize));
    std::copy(b.begin(), b.end(), record.connection->bytes.begin());
  }
  const std::vector<uint8_t> configuration = in.Take(in.U16());
  record.configuration.assign(zamble::kDescriptorRequestHeader, 0);
  record.configuration.insert(record.configuration.end(), configuration.begin(),
                              configuration.end());
  while (in.Left() > 0) {
    zamble::DeviceStringRecord s;
    s.descriptorIndex = in.U8();
    s.languageId = in.U16();
    s.descriptor = in.Take(in.U8());
    record.strings.push_back(std::move(s));
  }

  zamble::DescriptorText text([](const std::string& row) {
    if (row.size() > 255) std::abort();  // rows are cut to 255
  });
  text.SetRawString((flags & 4) != 0);
  text.RenderNode("Port1 : fuzzed", &record);

  auto exact = std::make_unique<uint8_t[]>(configuration.size());
  if (!configuration.empty()) std::memcpy(exact.get(), configuration.data(), configuration.size());
  text.ResetTextBuffer();
  text.RenderConfiguration(exact.get(), configuration.size(), record.strings);
  for (const zamble::DeviceStringRecord& s : record.strings) {
    // Each string from a vector of exactly its bytes.
    zamble::DeviceStringList one{s};
    one[0].descriptor.shrink_to_fit();
    text.RenderStrings(s.descriptorIndex, one);
  }
  return 0;
}
