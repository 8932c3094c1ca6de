// The device layout of the VM the in-VM tests run in, read from the layout
// file the VM check names in VM_LAYOUT: what each test expects the real
// kernel to have found.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plat::lnx::vm {

struct LayoutStick {
  std::string port;  // port path on the EHCI bus: "1.2"
  uint64_t bytes = 64ull << 20;
  std::string vendor, product, serial;
  bool removable = true;
};

struct Layout {
  std::vector<LayoutStick> sticks;  // in port order
  std::vector<std::string> hubs, keyboards;
  bool ok = false;
};

inline uint64_t ParseLayoutSize(const std::string& text) {
  uint64_t v = std::strtoull(text.c_str(), nullptr, 10);
  switch (text.empty() ? 0 : text.back()) {
    case 'K':
      return v << 10;
    case 'M':
      return v << 20;
    case 'G':
      return v << 30;
    default:
      return v;
  }
}

// Port paths compare number by number: "1.2" before "1.10".
inline bool PortBefore(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string p, q;
  while (true) {
    bool more1 = static_cast<bool>(std::getline(x, p, '.'));
    bool more2 = static_cast<bool>(std::getline(y, q, '.'));
    if (!more1 || !more2) return !more1 && more2;
    if (std::stoi(p) != std::stoi(q)) return std::stoi(p) < std::stoi(q);
  }
}

// Sysfs USB device names compare bus first, then port by port: "2-1.2"
// before "2-1.10" and "10-1".
inline bool UsbNameBefore(const std::string& a, const std::string& b) {
  auto dotted = [](std::string s) {
    std::replace(s.begin(), s.end(), '-', '.');
    return s;
  };
  return PortBefore(dotted(a), dotted(b));
}

inline Layout ReadLayout() {
  Layout layout;
  const char* path = std::getenv("VM_LAYOUT");
  std::ifstream in(path ? path : "");
  if (!in) return layout;
  layout.ok = true;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string kind, port, kv;
    if (!(words >> kind)) continue;
    words >> port;
    if (kind == "hub") layout.hubs.push_back(port);
    if (kind == "keyboard") layout.keyboards.push_back(port);
    if (kind != "stick") continue;
    LayoutStick s;
    s.port = port;
    while (words >> kv) {
      std::string key = kv.substr(0, kv.find('=')), value = kv.substr(kv.find('=') + 1);
      if (key == "size") s.bytes = ParseLayoutSize(value);
      if (key == "vendor") s.vendor = value;
      if (key == "product") s.product = value;
      if (key == "serial") s.serial = value;
      if (key == "removable") s.removable = value == "on";
    }
    layout.sticks.push_back(s);
  }
  std::sort(layout.sticks.begin(), layout.sticks.end(),
            [](const LayoutStick& a, const LayoutStick& b) { return PortBefore(a.port, b.port); });
  return layout;
}

// Whether a sysfs USB device name ("2-1.3") sits at a layout port path ("1.3").
inline bool AtPort(const std::string& usbName, const std::string& port) {
  size_t dash = usbName.find('-');
  return dash != std::string::npos && usbName.substr(dash + 1) == port;
}

}  // namespace plat::lnx::vm
