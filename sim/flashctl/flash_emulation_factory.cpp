/*
 * Turns the key/value section of a rig device into a flash controller. MakeFlashController looks
 * up a catalogue profile, works on a private copy, applies the overrides key by key, gathers the
 * faults alongside, and hands both to the controller's constructor. The small parsers before it
 * accept a value whole or reject it, and the first rejected value ends the build with a null
 * result and a message. Keys it does not ask for are ignored without an error. The registration
 * function at the end makes this reachable under the kind "flash".
 */
#include "sim/flashctl/flash_emulation_factory.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "trellon/device/controller_values.h"

namespace sim::flashctl {

namespace {

// Base 0 lets the text choose its radix: "0x20" gives 32, "20" gives 20, and a leading zero means
// octal, so "010" gives 8. Range checks are left to the callers.
bool ParseInt(const std::string& text, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 0);
  // Text left over after the number, as in "12a", rejects the whole value.
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// Reads one or two hexadecimal digits without a prefix. The length limit means "0x35" fails here,
// so callers that allow the prefix strip it first.
bool ParseHexByte(const std::string& text, uint8_t* out) {
  if (text.empty() || text.size() > 2) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 16);
  if (*end != '\0' || v < 0 || v > 0xFF) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

// Empty parts are dropped, so "1..2" splits like "1.2", and an empty text gives an empty list,
// which lets the list-valued keys below skip their loops when absent.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, sep)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// An unknown name returns false and leaves *stage unset, so the caller must not use it then.
bool ParseStage(const std::string& name, IspStage* stage) {
  if (name == "jump")
    *stage = IspStage::kJump;
  else if (name == "header")
    *stage = IspStage::kHeaderProgram;
  else if (name == "body")
    *stage = IspStage::kBodyProgram;
  else if (name == "header-verify")
    *stage = IspStage::kHeaderVerify;
  else if (name == "body-verify")
    *stage = IspStage::kBodyVerify;
  else
    return false;
  return true;
}

// "W01".."W18" or a 16-bit number.
bool ParseModel(const std::string& text, uint16_t* word) {
  namespace ctl = trellon::controller;
  if (text.size() == 3 && (text[0] == 'W' || text[0] == 'w')) {
    if (text[1] < '0' || text[1] > '9' || text[2] < '0' || text[2] > '9') return false;
    long n = (text[1] - '0') * 10 + (text[2] - '0');
    // The table counts from 0 and the names from 1: "W05" gives n = 5 and reads entry 4.
    if (n >= 1 && n <= ctl::kSupportedModelCount) {
      *word = ctl::kSupportedModels[n - 1];
      return true;
    }
    // W18 is matched by itself, for the case that the table of supported models does not reach it.
    if (n == 18) {
      *word = ctl::W18;
      return true;
    }
    // A W with two digits outside the range, such as "W00" or "W19", ends here and is not tried as
    // a number.
    return false;
  }
  long v = 0;
  if (!ParseInt(text, &v) || v <= 0 || v > 0xFFFF) return false;
  *word = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

std::unique_ptr<FlashController> MakeFlashController(const EmulationSpec& spec,
                                                     std::string* error) {
  // Puts the device name before the reason, so a rig with several drives shows which section is
  // wrong. The caller may pass a null error.
  auto fail = [&](const std::string& why) -> std::unique_ptr<FlashController> {
    if (error) *error = spec.deviceName + ": " + why;
    return nullptr;
  };
  std::string name = spec.Get("profile", DefaultProfileName());
  const FlashProfile* base = FindProfile(name);
  if (!base) return fail("unknown flash profile \"" + name + "\"");
  // A copy, because the catalogue is one constant list shared by every device; the overrides must
  // stay with this drive.
  FlashProfile profile = *base;
  FlashFaults faults;
  long v = 0;

  std::string model = spec.Get("model");
  if (!model.empty()) {
    if (!ParseModel(model, &profile.modelWord)) return fail("bad model \"" + model + "\"");
    // The versioned page then names the model by its word 382.
    if (profile.pageMajor != 0) profile.pageCode = 11;
  }
  std::string firmware = spec.Get("firmware");
  if (!firmware.empty()) {
    std::vector<std::string> parts = Split(firmware, '.');
    // The build part may be left out: "1.2" sets bytes 0 and 1, and byte 2 keeps the profile's
    // value, as do the date bytes behind it.
    if (parts.size() < 2 || parts.size() > 3) return fail("bad firmware \"" + firmware + "\"");
    for (size_t i = 0; i < parts.size(); ++i) {
      if (!ParseHexByte(parts[i], &profile.firmware[i])) {
        return fail("bad firmware \"" + firmware + "\"");
      }
    }
  }
  std::string mode = spec.Get("mode");
  if (!mode.empty()) {
    if (!ParseInt(mode, &v) || v < 0 || v > 255) return fail("bad mode \"" + mode + "\"");
    profile.mode = static_cast<uint8_t>(v);
  }
  struct Count {
    const char* key;
    uint32_t* target;
  };
  // An absent key leaves the profile's own count, which need not be zero. An explicit "0" does
  // clear it.
  for (Count c : {Count{"bad_blocks_top", &profile.badBlocksTop},
                  Count{"bad_blocks", &profile.badBlocksSpread}}) {
    std::string text = spec.Get(c.key);
    if (text.empty()) continue;
    if (!ParseInt(text, &v) || v < 0 || v > 100000) return fail(std::string("bad ") + c.key);
    *c.target = static_cast<uint32_t>(v);
  }
  std::string keep = spec.Get("erase_keeps_marks");
  // Only a key that is present overrides the profile, and any value other than "0" counts as true.
  if (!keep.empty()) profile.eraseKeepsMarks = keep != "0";
  faults.lockSwitch = spec.Get("lock_switch", "0") != "0";
  // These counters share one rule: -1 means every attempt, 0 or more is a number of failures, and
  // anything lower is an error.
  for (auto [key, target] : {std::pair{"fault_flash_id", &faults.flashIdFailures},
                             std::pair{"fault_status", &faults.statusFailures},
                             std::pair{"fault_test_unit_ready", &faults.testUnitReadyFailures},
                             std::pair{"fault_mode_sense", &faults.modeSenseFailures},
                             std::pair{"fault_security", &faults.securityFailures},
                             std::pair{"fault_info_write", &faults.infoWriteFailures}}) {
    std::string text = spec.Get(key);
    if (text.empty()) continue;
    if (!ParseInt(text, &v) || v < -1) return fail(std::string("bad ") + key);
    *target = static_cast<int>(v);
  }
  // For example, "body-verify:a5:2" reports 0xA5 twice at that stage, while "jump:00" has no count
  // and keeps the default of -1, which is always. If a stage is listed twice, the later item wins.
  for (const std::string& item : Split(spec.Get("fault_isp"), ',')) {
    std::vector<std::string> parts = Split(item, ':');
    IspStage stage;
    uint8_t status = 0;
    FlashFaults::WrongStatus wrong;
    if (parts.size() < 2 || parts.size() > 3 || !ParseStage(parts[0], &stage)) {
      return fail("bad fault_isp \"" + item + "\"");
    }
    std::string statusText = parts[1].rfind("0x", 0) == 0 ? parts[1].substr(2) : parts[1];
    if (!ParseHexByte(statusText, &status)) return fail("bad fault_isp \"" + item + "\"");
    wrong.status = status;
    if (parts.size() == 3) {
      if (!ParseInt(parts[2], &v) || v < -1) return fail("bad fault_isp \"" + item + "\"");
      wrong.remaining = static_cast<int>(v);
    }
    faults.ispStatus[stage] = wrong;
  }
  for (const std::string& item : Split(spec.Get("fault_page"), ',')) {
    std::vector<std::string> parts = Split(item, '/');
    long z = 0, b = 0, p = 0;
    // All three numbers are required, so "1/7/3" is zone 1, block 7, page 3. Repeated pages
    // collapse in the set.
    if (parts.size() != 3 || !ParseInt(parts[0], &z) || !ParseInt(parts[1], &b) ||
        !ParseInt(parts[2], &p) || z < 0 || b < 0 || p < 0) {
      return fail("bad fault_page \"" + item + "\"");
    }
    faults.unreadablePages.insert(
        {static_cast<uint32_t>(z), static_cast<uint32_t>(b), static_cast<uint32_t>(p)});
  }
  std::string password = spec.Get("fault_password");
  if (!password.empty()) {
    if (password != "never-settles") return fail("bad fault_password \"" + password + "\"");
    faults.passwordNeverSettles = true;
  }
  std::string drop = spec.Get("fault_drop_on");
  if (!drop.empty()) {
    // The sub-function is read as hexadecimal with or without the prefix: "35" and "0x35" both
    // mean 0x35.
    uint8_t sub = 0;
    std::string hex = drop.rfind("0x", 0) == 0 ? drop.substr(2) : drop;
    if (!ParseHexByte(hex, &sub)) return fail("bad fault_drop_on \"" + drop + "\"");
    faults.dropOnVendorCommand = sub;
  }
  faults.badBlockTableFull = spec.Get("fault_bbt_full", "0") != "0";
  faults.preformatFails = spec.Get("fault_preformat", "0") != "0";
  faults.infoReadBackFails = spec.Get("fault_info_read_back", "0") != "0";
  faults.burnerRefuses = spec.Get("fault_burner_refuses", "0") != "0";

  // The serial travels beside the profile as its own argument; the profile's copy keeps the
  // catalogue value.
  std::string serial = spec.Get("serial", profile.serial);
  return std::make_unique<FlashController>(profile, serial, faults);
}

}  // namespace sim::flashctl

namespace sim {

void RegisterFlashControllerEmulation() {
  RegisterEmulationFactory(
      "flash",
      [](const EmulationSpec& spec, std::string* error) -> std::unique_ptr<DeviceEmulation> {
        return flashctl::MakeFlashController(spec, error);
      });
}

}  // namespace sim
