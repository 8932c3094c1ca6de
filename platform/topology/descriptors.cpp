#include "platform/topology/descriptors.h"

#include "platform/fs/unicode_text.h"

namespace plat::topo {

namespace {

void PutWord(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

std::array<uint8_t, 18> MakeDeviceDescriptor(const DeviceDescriptorFields& f) {
  return {18,
          kDeviceDescriptorType,
          static_cast<uint8_t>(f.bcdUsb & 0xFF),
          static_cast<uint8_t>(f.bcdUsb >> 8),
          f.deviceClass,
          f.deviceSubClass,
          f.deviceProtocol,
          f.maxPacketSize0,
          static_cast<uint8_t>(f.vendorId & 0xFF),
          static_cast<uint8_t>(f.vendorId >> 8),
          static_cast<uint8_t>(f.productId & 0xFF),
          static_cast<uint8_t>(f.productId >> 8),
          static_cast<uint8_t>(f.bcdDevice & 0xFF),
          static_cast<uint8_t>(f.bcdDevice >> 8),
          f.manufacturerIndex,
          f.productIndex,
          f.serialIndex,
          f.numConfigurations};
}

std::vector<uint8_t> MakeStringDescriptor(const std::u16string& text) {
  // bLength is one byte: a longer text is cut to the 126 characters that fit.
  size_t n = text.size() > 126 ? 126 : text.size();
  std::vector<uint8_t> d;
  d.reserve(2 + n * 2);
  d.push_back(static_cast<uint8_t>(2 + n * 2));
  d.push_back(kStringDescriptorType);
  for (size_t i = 0; i < n; ++i) {
    d.push_back(static_cast<uint8_t>(text[i] & 0xFF));
    d.push_back(static_cast<uint8_t>(text[i] >> 8));
  }
  return d;
}

std::vector<uint8_t> MakeStringDescriptor(const std::string& text) {
  std::u16string wide;
  if (fs::Utf8ToUtf16(text, wide)) return MakeStringDescriptor(wide);
  // Not UTF-8: each byte is a character of its own.
  wide.clear();
  for (char c : text) wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
  return MakeStringDescriptor(wide);
}

std::vector<uint8_t> MakeLanguageDescriptor(const std::vector<uint16_t>& languageIds) {
  std::u16string ids;
  for (uint16_t id : languageIds) ids.push_back(static_cast<char16_t>(id));
  return MakeStringDescriptor(ids);
}

std::string StringDescriptorText(const std::vector<uint8_t>& descriptor) {
  if (descriptor.size() < 2) return {};
  size_t end = descriptor[0] < descriptor.size() ? descriptor[0] : descriptor.size();
  std::u16string wide;
  for (size_t i = 2; i + 2 <= end; i += 2) {
    wide.push_back(static_cast<char16_t>(descriptor[i] | (descriptor[i + 1] << 8)));
  }
  return fs::Utf16ToUtf8(wide);
}

std::vector<uint8_t> MakeHubDescriptor(uint8_t ports, uint16_t characteristics,
                                       uint8_t powerOnToPowerGood, uint8_t hubControlCurrent) {
  // Bit 0 of the removable mask is reserved, so the mask covers ports + 1 bits.
  size_t maskBytes = (static_cast<size_t>(ports) + 1 + 7) / 8;
  std::vector<uint8_t> d(7 + 2 * maskBytes, 0);
  d[0] = static_cast<uint8_t>(d.size());
  d[1] = kHubDescriptorType;
  d[2] = ports;
  PutWord(d, 3, characteristics);
  d[5] = powerOnToPowerGood;
  d[6] = hubControlCurrent;
  for (size_t i = 0; i < maskBytes; ++i) d[7 + maskBytes + i] = 0xFF;  // port power control mask
  return d;
}

ConfigDescriptorBuilder::ConfigDescriptorBuilder(uint8_t configurationValue, uint8_t attributes,
                                                 uint8_t maxPower, uint8_t configurationString)
    : bytes_{9,
             kConfigurationDescriptorType,
             9,
             0,
             0,
             configurationValue,
             configurationString,
             attributes,
             maxPower} {}

ConfigDescriptorBuilder& ConfigDescriptorBuilder::Interface(uint8_t number, uint8_t alternate,
                                                            uint8_t cls, uint8_t subClass,
                                                            uint8_t protocol,
                                                            uint8_t interfaceString) {
  lastInterface_ = static_cast<int>(bytes_.size());
  bytes_.insert(bytes_.end(), {9, kInterfaceDescriptorType, number, alternate, 0, cls, subClass,
                               protocol, interfaceString});
  if (alternate == 0) ++bytes_[4];
  return *this;
}

ConfigDescriptorBuilder& ConfigDescriptorBuilder::Endpoint(uint8_t address, uint8_t attributes,
                                                           uint16_t maxPacketSize,
                                                           uint8_t interval) {
  bytes_.insert(bytes_.end(), {7, kEndpointDescriptorType, address, attributes,
                               static_cast<uint8_t>(maxPacketSize & 0xFF),
                               static_cast<uint8_t>(maxPacketSize >> 8), interval});
  if (lastInterface_ >= 0) ++bytes_[static_cast<size_t>(lastInterface_) + 4];
  return *this;
}

ConfigDescriptorBuilder& ConfigDescriptorBuilder::Raw(const std::vector<uint8_t>& descriptor) {
  bytes_.insert(bytes_.end(), descriptor.begin(), descriptor.end());
  return *this;
}

std::vector<uint8_t> ConfigDescriptorBuilder::Build() const {
  std::vector<uint8_t> out = bytes_;
  PutWord(out, 2, static_cast<uint16_t>(out.size()));
  return out;
}

std::vector<PipeInfo> PipesOfConfiguration(const std::vector<uint8_t>& config) {
  std::vector<PipeInfo> pipes;
  bool inAlternateZero = false;
  size_t end = config.size();
  if (end >= 4) {
    size_t total = static_cast<size_t>(config[2] | (config[3] << 8));
    if (total < end) end = total;
  }
  for (size_t at = 0; at + 2 <= end;) {
    uint8_t length = config[at];
    uint8_t type = config[at + 1];
    if (length < 2 || at + length > end) break;  // malformed: stop rather than stall
    if (type == kInterfaceDescriptorType && length >= 9) {
      inAlternateZero = config[at + 3] == 0;
    } else if (type == kEndpointDescriptorType && length >= 7 && inAlternateZero) {
      PipeInfo p;
      for (size_t i = 0; i < 7; ++i) p.endpointDescriptor[i] = config[at + i];
      p.endpointDescriptor[0] = 7;
      pipes.push_back(p);
    }
    at += length;
  }
  return pipes;
}

}  // namespace plat::topo
