/*
 * Turns the INI-like text of a rig file into a RigDescription, or into one error message that
 * names the source and line. The text is first split into sections of key and value entries. Each
 * section is then converted by the method for its type, and the names, parents and ports are
 * checked against each other only at the end, so sections may refer to ones further down. The
 * first problem stops everything: every step returns false at once and the caller's description
 * stays as it was. Unknown sections and keys are errors, except that keys an emulated device does
 * not share are passed on to its emulation.
 */
#include "sim/rig/rig_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/base/letter_case.h"
#include "sim/storage/device_emulation.h"

namespace sim {
namespace {

// Strips blanks, tabs and line ends from both sides. The early return for an all-blank string is
// needed because substr throws when its start is npos. Removing '\r' here is also what lets files
// with CRLF line ends parse, as they are read in binary mode.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A name that becomes one part of a path (a state folder, an image or log file
// name) must stay that one part: no separators, no "." or "..", no control
// characters.
bool IsPlainPathPart(const std::string& s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s) {
    // Where char is signed, the bytes of UTF-8 letters are negative and would count as below 0x20.
    // The cast keeps names with such letters valid.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// One 'key = value' line. It keeps its line number because the value is judged only later, when
// the section type is known, and the error must still point to the right place.
struct Entry {
  std::string key;  // lower case
  std::string value;
  int line = 0;
};

// One bracketed header with the entries below it. The name is empty for [rig] and required for the
// other types; the header's line is used for errors about something the section lacks.
struct Section {
  std::string type;  // "rig", "controller", "hub", "device"
  std::string name;
  int line = 0;
  std::vector<Entry> entries;
};

// Holds the source name and the error target for one parse. The results go to out parameters,
// which may be partly filled when a method returns false, so ParseRigText hands it a scratch
// description.
class Parser {
 public:
  Parser(std::string source, std::string* error) : source_(std::move(source)), error_(error) {}

  bool Fail(int line, const std::string& message) {
    if (error_) {
      *error_ = line > 0 ? source_ + ":" + std::to_string(line) + ": " + message
                         : source_ + ": " + message;
    }
    return false;
  }

  // Checks only the form of the text: headers, names, and keys given twice within one section.
  // What a key means, and whether a section is repeated, is left to Parse and Check.
  bool Split(const std::string& text, std::vector<Section>& out) {
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    Section* current = nullptr;
    while (std::getline(in, raw)) {
      ++line;
      // Some editors put a UTF-8 byte order mark at the start of a file. Left in place, it would
      // keep a '[' or ';' on the first line from being recognised.
      if (line == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
      std::string s = trim(raw);
      // Comments are whole lines only. A ';' or '#' after other text stays part of the value.
      if (s.empty() || s[0] == ';' || s[0] == '#') continue;
      if (s[0] == '[') {
        if (s.back() != ']') return Fail(line, "a section header must end with ']'");
        std::string inner = trim(s.substr(1, s.size() - 2));
        Section sec;
        sec.line = line;
        size_t space = inner.find_first_of(" \t");
        sec.type = plat::Lowered(inner.substr(0, space));
        if (space != std::string::npos) sec.name = trim(inner.substr(space));
        if (sec.type != "rig" && sec.type != "controller" && sec.type != "hub" &&
            sec.type != "device") {
          return Fail(line, "unknown section [" + inner +
                                "]; expected [rig], [controller NAME], [hub NAME] or "
                                "[device NAME]");
        }
        if (sec.type == "rig" && !sec.name.empty()) return Fail(line, "[rig] takes no name");
        if (sec.type != "rig" && sec.name.empty()) {
          return Fail(line, "[" + sec.type + "] needs a name, as in [" + sec.type + " one]");
        }
        // A ':' in a name would make PARENT:PORT ambiguous, and blanks separate the type from the
        // name in the header.
        if (sec.name.find_first_of(" \t:") != std::string::npos) {
          return Fail(line, "the name '" + sec.name + "' may not contain blanks or ':'");
        }
        if (sec.type != "rig" && !IsPlainPathPart(sec.name)) {
          return Fail(line, "the name '" + sec.name +
                                "' must be a plain folder name (no '/', '\\' or control "
                                "characters, not '.' or '..')");
        }
        out.push_back(std::move(sec));
        // push_back may move the whole vector, so the pointer is taken again after each new
        // section. Entries are added only through this pointer, and no section is appended between
        // taking it and using it.
        current = &out.back();
        continue;
      }
      size_t eq = s.find('=');
      if (eq == std::string::npos) return Fail(line, "expected 'key = value', found '" + s + "'");
      if (!current) return Fail(line, "a key before the first section");
      // The first '=' divides the line, so a value may itself contain '='. Only the key is
      // lowered; values such as serial numbers and parent names keep their case. An empty value is
      // accepted here and left to the method that reads the key.
      Entry e{plat::Lowered(trim(s.substr(0, eq))), trim(s.substr(eq + 1)), line};
      if (e.key.empty()) return Fail(line, "a key without a name");
      for (const Entry& other : current->entries) {
        if (other.key == e.key) return Fail(line, "'" + e.key + "' is given twice");
      }
      current->entries.push_back(std::move(e));
    }
    return true;
  }

  // Reads a whole number from 0 to `max`, and callers rely on that limit when they cast the result
  // to a narrower type. `out` is written only on success. The empty check comes first because an
  // empty value would otherwise pass the length test below, with 0 characters used out of 0.
  bool Number(const Entry& e, uint64_t max, uint64_t& out) {
    const std::string& v = e.value;
    if (v.empty()) return Fail(e.line, "'" + e.key + "' needs a number");
    size_t used = 0;
    unsigned long long n = 0;
    try {
      // Base 0 accepts decimal, hexadecimal with 0x and octal with a leading 0, so 0x10 is 16 and
      // 010 is 8. stoull throws on text that is no number or does not fit; the handler turns both
      // into zero characters used, which the next test refuses.
      n = std::stoull(v, &used, 0);
    } catch (...) {
      used = 0;
    }
    // Comparing lengths refuses trailing text such as "12abc". The minus sign needs its own test,
    // since stoull accepts "-1" and wraps it to a huge value.
    if (used != v.size() || v[0] == '-') {
      return Fail(e.line, "'" + e.key + "' = '" + v + "' is not a number");
    }
    if (n > max) return Fail(e.line, "'" + e.key + "' = " + v + " is too large");
    out = n;
    return true;
  }

  // A size in bytes with an optional K, M, G or T suffix.
  bool Size(const Entry& e, uint64_t& bytes) {
    std::string v = e.value;
    uint64_t factor = 1;
    if (!v.empty()) {
      char last = static_cast<char>(std::toupper(static_cast<unsigned char>(v.back())));
      int shift = last == 'K' ? 10 : last == 'M' ? 20 : last == 'G' ? 30 : last == 'T' ? 40 : 0;
      if (shift) {
        factor = uint64_t{1} << shift;
        v.pop_back();
      }
    }
    Entry stripped{e.key, trim(v), e.line};
    uint64_t n = 0;
    // Dividing the limit by the factor first keeps the product at or below 2^50, so the
    // multiplication cannot overflow. For "64M" the factor is 2^20, the limit for the number is
    // 2^30, and the result is 67108864 bytes, or 131072 sectors of 512 bytes.
    if (!Number(stripped, (uint64_t{1} << 50) / factor, n)) return false;
    bytes = n * factor;
    // Zero is refused along with sizes that are no multiple of 512, because callers divide by 512
    // and store the result as a sector count. "1K" gives 2 sectors; "1000" is an error.
    if (bytes == 0 || bytes % 512 != 0) {
      return Fail(e.line, "'" + e.key + "' = " + e.value + " is not a whole number of sectors");
    }
    return true;
  }

  bool Flag(const Entry& e, bool& out) {
    std::string v = plat::Lowered(e.value);
    if (v == "yes" || v == "true" || v == "1" || v == "on") {
      out = true;
    } else if (v == "no" || v == "false" || v == "0" || v == "off") {
      out = false;
    } else {
      return Fail(e.line, "'" + e.key + "' = '" + e.value + "' must be yes or no");
    }
    return true;
  }

  // The limit of 0xFFFF makes the cast to 16 bits lossless. Values are usually written in
  // hexadecimal with 0x; without the prefix they are read as decimal.
  bool Id(const Entry& e, uint16_t& out) {
    uint64_t n = 0;
    if (!Number(e, 0xFFFF, n)) return false;
    out = static_cast<uint16_t>(n);
    return true;
  }

  // Splits a value such as "hub1:2" into parent "hub1" and port 2. Only the form is checked: the
  // parent may be declared later in the file, so whether it exists and has that many ports waits
  // for Check.
  bool PlacementOf(const Entry& e, Placement& out) {
    size_t colon = e.value.rfind(':');
    if (colon == std::string::npos || colon == 0) {
      return Fail(e.line, "'on' = '" + e.value + "' must be PARENT:PORT");
    }
    out.parent = trim(e.value.substr(0, colon));
    Entry port{e.key, trim(e.value.substr(colon + 1)), e.line};
    uint64_t n = 0;
    if (!Number(port, 255, n)) return false;
    if (n == 0) return Fail(e.line, "ports are numbered from 1");
    out.port = static_cast<int>(n);
    return true;
  }

  // Adds comma-separated sector numbers to the set, where a repeated number has no further effect.
  // An empty value adds nothing, but an empty item between two commas, as in "1,,2", is an error
  // from Number.
  bool SectorList(const Entry& e, uint8_t lun, std::set<std::pair<uint8_t, uint64_t>>& out) {
    std::stringstream ss(e.value);
    std::string item;
    while (std::getline(ss, item, ',')) {
      Entry one{e.key, trim(item), e.line};
      uint64_t n = 0;
      if (!Number(one, 0xFFFFFFFFu, n)) return false;
      out.insert({lun, n});
    }
    return true;
  }

  bool SlowList(const Entry& e, std::vector<SlowRegion>& out) {
    std::stringstream ss(e.value);
    std::string item;
    while (std::getline(ss, item, ',')) {
      item = trim(item);
      size_t plus = item.find('+');
      size_t colon = item.find(':');
      // The '+' must come before the ':' or the substr lengths below would be wrong. "100+50:200"
      // has them at positions 3 and 6, which gives first 100, count 50 and 200 ms.
      if (plus == std::string::npos || colon == std::string::npos || colon < plus) {
        return Fail(e.line, "'slow' entries are FIRST+COUNT:MS, found '" + item + "'");
      }
      uint64_t first = 0, count = 0, ms = 0;
      if (!Number({e.key, trim(item.substr(0, plus)), e.line}, 0xFFFFFFFFu, first) ||
          !Number({e.key, trim(item.substr(plus + 1, colon - plus - 1)), e.line}, 0xFFFFFFFFu,
                  count) ||
          !Number({e.key, trim(item.substr(colon + 1)), e.line}, 600000, ms)) {
        return false;
      }
      out.push_back({0, first, count, static_cast<uint32_t>(ms)});
    }
    return true;
  }

  bool Rate(const Entry& e, double& out) {
    try {
      size_t used = 0;
      out = std::stod(e.value, &used);
      // The length test refuses trailing text such as "5MB". A value that fails here, or makes
      // stod throw, falls through to the one error message below.
      if (used == e.value.size() && out >= 0) return true;
    } catch (...) {
    }
    return Fail(e.line, "'" + e.key + "' = '" + e.value + "' is not a rate in MB/s");
  }

  bool Rig(const Section& s, RigDescription& out) {
    for (const Entry& e : s.entries) {
      uint64_t n = 0;
      if (e.key == "name") {
        if (!IsPlainPathPart(e.value)) {
          return Fail(e.line, "the rig's name must be a plain folder name");
        }
        out.name = e.value;
      } else if (e.key == "replace_ejected") {
        if (!Flag(e, out.replaceEjectedDrives)) return false;
      } else if (e.key == "computer") {
        // The station names its log files after the computer.
        if (!e.value.empty() && !IsPlainPathPart(e.value)) {
          return Fail(e.line,
                      "the computer name must be a plain file name part (no '/', "
                      "'\\' or control characters, not '.' or '..')");
        }
        out.computerName = e.value;
      } else if (e.key == "workgroup") {
        out.workgroup = e.value;
      } else if (e.key == "fail_name_lookups") {
        if (!Number(e, 1000000, n)) return false;
        out.failNameLookups = static_cast<int>(n);
      } else {
        return Fail(e.line, "unknown key '" + e.key + "' in [rig]");
      }
    }
    return true;
  }

  bool Controller(const Section& s, RigDescription& out) {
    ControllerDescription c;
    c.name = s.name;
    // Without an 'index' key a controller gets the number of controllers before it. An explicit
    // index can collide with such a default: if the first says index = 1 and the second says
    // nothing, both have 1 and Check refuses the rig.
    c.hcdIndex = static_cast<int>(out.controllers.size());
    for (const Entry& e : s.entries) {
      uint64_t n = 0;
      if (e.key == "index") {
        if (!Number(e, 9, n)) return false;
        c.hcdIndex = static_cast<int>(n);
      } else if (e.key == "enhanced") {
        if (!Flag(e, c.enhanced)) return false;
      } else if (e.key == "ports") {
        // Fail returns false, so '!Fail(...)' is true: for 0 ports the message is stored and the
        // condition holds, while a number over 15 has already been reported by Number.
        if (!Number(e, 15, n) || (n == 0 && !Fail(e.line, "a root hub needs a port"))) {
          return false;
        }
        c.ports = static_cast<int>(n);
      } else {
        return Fail(e.line, "unknown key '" + e.key + "' for a controller");
      }
    }
    out.controllers.push_back(c);
    return true;
  }

  bool Hub(const Section& s, RigDescription& out) {
    HubDescription h;
    h.name = s.name;
    bool placed = false;
    for (const Entry& e : s.entries) {
      uint64_t n = 0;
      if (e.key == "on") {
        if (!PlacementOf(e, h.at)) return false;
        placed = true;
      } else if (e.key == "ports") {
        if (!Number(e, 15, n) || (n == 0 && !Fail(e.line, "a hub needs a port"))) return false;
        h.ports = static_cast<int>(n);
      } else if (e.key == "vid") {
        if (!Id(e, h.vendorId)) return false;
      } else if (e.key == "pid") {
        if (!Id(e, h.productId)) return false;
      } else if (e.key == "bus_powered") {
        if (!Flag(e, h.busPowered)) return false;
      } else {
        return Fail(e.line, "unknown key '" + e.key + "' for a hub");
      }
    }
    if (!placed) return Fail(s.line, "hub '" + s.name + "' needs 'on = PARENT:PORT'");
    out.hubs.push_back(h);
    return true;
  }

  // Works in two passes over the entries, because the kind decides which keys are valid and it may
  // stand anywhere in the section. Sticks and card readers end up with one unit in `luns`;
  // emulated devices get none here, only their keys and faults.
  bool Device(const Section& s, RigDescription& out) {
    DeviceDescription d;
    d.name = s.name;
    const Entry* kind = nullptr;
    for (const Entry& e : s.entries) {
      if (e.key == "kind") kind = &e;
    }
    if (!kind) return Fail(s.line, "device '" + s.name + "' needs a 'kind'");
    d.kindWord = plat::Lowered(kind->value);
    bool emulated = false;
    if (d.kindWord == "stick") {
      d.kind = DeviceKind::kStick;
    } else if (d.kindWord == "cardreader") {
      d.kind = DeviceKind::kCardReader;
    } else if (d.kindWord == "testdevice") {
      d.kind = DeviceKind::kTestDevice;
    } else if (d.kindWord == "keyboard") {
      d.kind = DeviceKind::kKeyboard;
    } else if (d.kindWord == "flash" || FindEmulationFactory(d.kindWord)) {
      d.kind = DeviceKind::kEmulated;
      emulated = true;
    } else {
      return Fail(kind->line, "unknown kind '" + kind->value +
                                  "'; expected stick, cardreader, flash, testdevice or keyboard");
    }
    bool storage = d.kind == DeviceKind::kStick || d.kind == DeviceKind::kCardReader || emulated;
    LunConfig lun;
    lun.vendor = "SimDisk";
    lun.product = d.kind == DeviceKind::kCardReader ? "Card Reader" : "USB Flash Disk";
    lun.revision = "1.00";
    // The default capacity is 64 MiB, which is 131072 sectors.
    lun.sectorCount = (64ull << 20) / 512;
    bool card = d.kind == DeviceKind::kCardReader;
    bool placed = false;
    for (const Entry& e : s.entries) {
      uint64_t n = 0;
      bool common = true;
      // The kind was read in the first pass. The empty branch keeps it among the common keys, so
      // it is not taken for an unknown one.
      if (e.key == "kind") {
      } else if (e.key == "on") {
        if (!PlacementOf(e, d.at)) return false;
        placed = true;
      } else if (e.key == "plugged") {
        if (!Flag(e, d.plugged)) return false;
      } else if (e.key == "vid") {
        if (!Id(e, d.identity.vendorId)) return false;
      } else if (e.key == "pid") {
        if (!Id(e, d.identity.productId)) return false;
      } else if (e.key == "bcd") {
        if (!Id(e, d.identity.bcdDevice)) return false;
      } else if (e.key == "manufacturer") {
        d.identity.manufacturer = e.value;
      } else if (e.key == "product") {
        d.identity.product = e.value;
      } else if (e.key == "serial") {
        d.identity.serialNumber = e.value;
      } else {
        common = false;
      }
      if (common) {
        // An emulation also sees the common keys, such as vid and serial, besides their being
        // stored in the identity. Placement and plugged state concern only the rig and are held
        // back.
        if (emulated && e.key != "on" && e.key != "plugged")
          d.emulationKeys.push_back({e.key, e.value});
        continue;
      }
      if (emulated) {
        // Storage faults apply to emulated drives too; every other key is the
        // emulation's, and it judges them.
        bool fault = true;
        if (e.key == "read_errors") {
          if (!SectorList(e, 0, d.faults.readErrors)) return false;
        } else if (e.key == "write_errors") {
          if (!SectorList(e, 0, d.faults.writeErrors)) return false;
        } else if (e.key == "slow") {
          if (!SlowList(e, d.faults.slowRegions)) return false;
        } else if (e.key == "vanish_after") {
          if (!Number(e, 1u << 30, n)) return false;
          d.faults.vanishAfterCommands = static_cast<int64_t>(n);
        } else if (e.key == "slow_commands") {
          if (!Number(e, 600000, n)) return false;
          d.faults.commandDelayMs = static_cast<uint32_t>(n);
        } else if (e.key == "fake_capacity") {
          // The first unit claims this size over whatever its flash holds.
          if (!Size(e, n)) return false;
          d.fakeCapacitySectors = n / 512;
        } else if (e.key == "read_mbps") {
          if (!Rate(e, d.faults.readMBps)) return false;
        } else if (e.key == "write_mbps") {
          if (!Rate(e, d.faults.writeMBps)) return false;
        } else if (e.key == "stall") {
          if (!Number(e, 1u << 30, n)) return false;
          d.faults.stallMs = static_cast<uint32_t>(n);
        } else {
          fault = false;
        }
        // Keys taken as faults above are not handed to the emulation. The rest go through
        // unjudged, so a misspelt key of an emulated device raises no error in this parser.
        if (!fault) d.emulationKeys.push_back({e.key, e.value});
        continue;
      }
      // From here on only sticks and card readers remain. Test devices and keyboards accept the
      // common keys and nothing else.
      if (!storage) return Fail(e.line, "unknown key '" + e.key + "' for a " + d.kindWord);
      if (e.key == "inquiry_vendor") {
        lun.vendor = e.value;
      } else if (e.key == "inquiry_product") {
        lun.product = e.value;
      } else if (e.key == "inquiry_revision") {
        lun.revision = e.value;
      } else if (e.key == "capacity") {
        if (!Size(e, n)) return false;
        lun.sectorCount = n / 512;
      } else if (e.key == "removable") {
        if (!Flag(e, lun.removable)) return false;
      } else if (e.key == "write_protect") {
        if (!Flag(e, lun.writeProtected)) return false;
      } else if (e.key == "card" && d.kind == DeviceKind::kCardReader) {
        if (!Flag(e, card)) return false;
      } else if (e.key == "card_image" && d.kind == DeviceKind::kCardReader) {
        if (!IsPlainPathPart(e.value)) {
          return Fail(e.line, "'card_image' must be a plain file name");
        }
        d.cardImage = e.value;
      } else if (e.key == "read_errors") {
        if (!SectorList(e, 0, d.faults.readErrors)) return false;
      } else if (e.key == "write_errors") {
        if (!SectorList(e, 0, d.faults.writeErrors)) return false;
      } else if (e.key == "slow") {
        if (!SlowList(e, d.faults.slowRegions)) return false;
      } else if (e.key == "fake_capacity") {
        if (!Size(e, n)) return false;
        d.fakeCapacitySectors = n / 512;
      } else if (e.key == "vanish_after") {
        if (!Number(e, 1u << 30, n)) return false;
        d.faults.vanishAfterCommands = static_cast<int64_t>(n);
      } else if (e.key == "slow_commands") {
        if (!Number(e, 600000, n)) return false;
        d.faults.commandDelayMs = static_cast<uint32_t>(n);
      } else if (e.key == "read_mbps") {
        if (!Rate(e, d.faults.readMBps)) return false;
      } else if (e.key == "write_mbps") {
        if (!Rate(e, d.faults.writeMBps)) return false;
      } else if (e.key == "stall") {
        if (!Number(e, 1u << 30, n)) return false;
        d.faults.stallMs = static_cast<uint32_t>(n);
      } else {
        return Fail(e.line, "unknown key '" + e.key + "' for a " + d.kindWord);
      }
    }
    if (!placed) return Fail(s.line, "device '" + s.name + "' needs 'on = PARENT:PORT'");
    if (d.kind == DeviceKind::kStick || d.kind == DeviceKind::kCardReader) {
      // Applied after all entries are read, so a reader's unit is removable even if the section
      // says 'removable = no'. A reader counts as having a card unless 'card = no' is given.
      if (d.kind == DeviceKind::kCardReader) {
        lun.imageName = d.cardImage;
        lun.mediumPresent = card;
        lun.removable = true;
      }
      // Compared only now because the two keys may come in either order, and `capacity` may be
      // left at its default. With 64M, a fake capacity of 128M passes (262144 against 131072
      // sectors) and 64M is refused, as equal is not enough. Emulated devices skip this test,
      // since their real size is not known here.
      if (d.fakeCapacitySectors && d.fakeCapacitySectors <= lun.sectorCount) {
        return Fail(s.line, "device '" + s.name + "': fake_capacity must exceed the capacity");
      }
      d.luns.push_back(lun);
    }
    out.devices.push_back(std::move(d));
    return true;
  }

  // Names, parents and ports agree with each other.
  bool Check(const RigDescription& rig, const std::map<std::string, int>& lines) {
    std::map<std::string, int> ports;  // parent name -> port count
    std::set<int> indexes;
    std::string kind = "controller";
    // Captures `kind` by reference, so `kind` must be set before each loop to match the "type
    // name" keys that Parse stored. With the wrong kind the lookup finds nothing and the error
    // loses its line number.
    auto line = [&lines, &kind](const std::string& name) {
      auto it = lines.find(kind + " " + name);
      return it == lines.end() ? 0 : it->second;
    };
    for (const ControllerDescription& c : rig.controllers) {
      // Controllers and hubs share one set of names because a placement gives only the parent's
      // name, not its type. Device names are checked against this set further down, too.
      if (!ports.emplace(c.name, c.ports).second) {
        return Fail(line(c.name), "the name '" + c.name + "' is used twice");
      }
      if (!indexes.insert(c.hcdIndex).second) {
        return Fail(line(c.name), "two controllers have index " + std::to_string(c.hcdIndex));
      }
    }
    kind = "hub";
    for (const HubDescription& h : rig.hubs) {
      if (!ports.emplace(h.name, h.ports).second) {
        return Fail(line(h.name), "the name '" + h.name + "' is used twice");
      }
    }
    std::set<std::string> deviceNames;
    kind = "device";
    for (const DeviceDescription& d : rig.devices) {
      if (ports.count(d.name) || !deviceNames.insert(d.name).second) {
        return Fail(line(d.name), "the name '" + d.name + "' is used twice");
      }
    }
    std::set<std::pair<std::string, int>> taken;
    // Used for hubs first and devices after, with one shared `taken` set, so a hub and a device
    // cannot claim the same port. When they try, the device is the one reported.
    auto place = [&](const std::string& who, const Placement& at) {
      auto it = ports.find(at.parent);
      if (it == ports.end()) {
        return Fail(line(who), "'" + who + "' is on '" + at.parent +
                                   "', which is no controller or hub of this rig");
      }
      if (at.port > it->second) {
        return Fail(line(who), "'" + at.parent + "' has no port " + std::to_string(at.port));
      }
      if (!taken.insert({at.parent, at.port}).second) {
        return Fail(line(who),
                    "port " + std::to_string(at.port) + " of '" + at.parent + "' is taken twice");
      }
      return true;
    };
    std::map<std::string, std::string> hubParent;
    kind = "hub";
    for (const HubDescription& h : rig.hubs) {
      if (!place(h.name, h.at)) return false;
      hubParent[h.name] = h.at.parent;
    }
    // Needs `hubParent` complete, hence the separate loop: a hub may be listed before its parent.
    // The climb ends at a name that is no hub, and as `place` has found every parent, that name is
    // a controller.
    for (const HubDescription& h : rig.hubs) {
      // Every hub must lead up to a controller.
      std::string at = h.name;
      for (size_t steps = 0; hubParent.count(at); ++steps) {
        // A proper chain visits each hub at most once, so more steps than hubs means a loop. With
        // two hubs on each other the climb goes on through steps 0, 1 and 2 and fails at step 3.
        if (steps > hubParent.size()) {
          return Fail(line(h.name), "hub '" + h.name + "' hangs on itself");
        }
        at = hubParent[at];
      }
    }
    kind = "device";
    for (const DeviceDescription& d : rig.devices) {
      if (!place(d.name, d.at)) return false;
    }
    if (rig.controllers.empty() && !rig.devices.empty()) {
      return Fail(0, "a rig with devices needs a [controller]");
    }
    return true;
  }

  // Runs the stages in order: split, convert each section, then check the whole. Text without any
  // section is valid and leaves the description's defaults.
  bool Parse(const std::string& text, RigDescription& out) {
    std::vector<Section> sections;
    if (!Split(text, sections)) return false;
    std::map<std::string, int> lines;
    bool rigSeen = false;
    for (const Section& s : sections) {
      if (s.type == "rig") {
        if (rigSeen) return Fail(s.line, "[rig] is given twice");
        rigSeen = true;
        if (!Rig(s, out)) return false;
        continue;
      }
      // Remembers header lines for the messages of Check, since the description itself holds none.
      // For a repeated type and name, emplace keeps the first line.
      lines.emplace(s.type + " " + s.name, s.line);
      bool ok = s.type == "controller" ? Controller(s, out)
                : s.type == "hub"      ? Hub(s, out)
                                       : Device(s, out);
      if (!ok) return false;
    }
    return Check(out, lines);
  }

 private:
  std::string source_;
  std::string* error_;
};

}  // namespace

// On entry `out.name` serves as the default rig name, which a 'name' key in [rig] overrides.
// Nothing else in `out` is read: on success it is replaced as a whole, not merged, and on failure
// it is left untouched.
bool ParseRigText(const std::string& text, const std::string& source, RigDescription& out,
                  std::string* error) {
  RigDescription rig;
  rig.name = out.name.empty() ? "rig" : out.name;
  Parser parser(source, error);
  if (!parser.Parse(text, rig)) return false;
  out = std::move(rig);
  return true;
}

bool LoadRigFile(const std::string& path, RigDescription& out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read the rig file " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Without a '/' find_last_of gives npos, and adding 1 wraps to 0, so the whole path is taken as
  // the file name.
  std::string base = path.substr(path.find_last_of('/') + 1);
  size_t dot = base.find_last_of('.');
  // Removes only the last extension: "rigs/lab.v2.rig" becomes "lab.v2". A dot in first position
  // is kept, as it starts the name rather than an extension.
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  RigDescription rig;
  // The name derived from the file must meet the same rule as a 'name' key, because it becomes a
  // folder name; otherwise "rig" is used.
  rig.name = IsPlainPathPart(base) ? base : "rig";
  if (!ParseRigText(text.str(), path, rig, error)) return false;
  out = std::move(rig);
  return true;
}

}  // namespace sim
