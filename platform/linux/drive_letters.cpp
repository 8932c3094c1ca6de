/*
 * Finds and reads the file of pinned drive letters and hands out letters to a list of disks. Pins
 * and held letters share one key form, "<usb port>:<lun>", which ReadLetterPins completes and
 * AssignLetters builds again for its lookup. Nothing is kept between calls; the caller passes in
 * the letters held before.
 */
#include "platform/linux/drive_letters.h"

#include <cstdlib>
#include <fstream>

namespace plat::lnx {
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  size_t e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A to C are never given to removable disks.
bool pinnable(char letter) {
  return letter >= 'D' && letter <= 'Z';
}

}  // namespace

std::string DefaultLetterPinsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // An empty XDG_CONFIG_HOME counts as unset; without HOME the path starts at the current
  // directory.
  std::string base = (xdg && *xdg) ? xdg : std::string(home ? home : ".") + "/.config";
  return base + "/flashtools/drive-letters.ini";
}

std::map<std::string, char> ReadLetterPins(const std::string& path) {
  std::map<std::string, char> pins;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || trim(line).rfind(';', 0) == 0) continue;
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    if (key.empty() || value.size() != 1) continue;
    // ASCII letters only, whatever the locale says of other bytes.
    char letter =
        value[0] >= 'a' && value[0] <= 'z' ? static_cast<char>(value[0] - 'a' + 'A') : value[0];
    if (!pinnable(letter)) continue;
    // A key without a unit means unit 0: "1-1.2 = f" is stored as "1-1.2:0" with 'F'. A later line
    // for the same key replaces the earlier one.
    if (key.find(':') == std::string::npos) key += ":0";
    pins[key] = letter;
  }
  return pins;
}

std::vector<char> AssignLetters(const std::vector<UsbDisk>& disks,
                                const std::map<std::string, char>& pins,
                                const std::map<std::string, char>& held) {
  std::vector<char> letters(disks.size(), 0);
  bool used[26] = {};
  used[0] = used[1] = used[2] = true;
  // Pins go through all disks before any held letter is looked at, so a pin wins even over a disk
  // earlier in the list.
  for (const std::map<std::string, char>* table : {&pins, &held}) {
    for (size_t i = 0; i < disks.size(); ++i) {
      if (letters[i]) continue;
      auto it = table->find(disks[i].usbPort + ":" + std::to_string(disks[i].lun));
      // The range check also keeps the index inside `used`: '[' would give 26, one past the end.
      if (it != table->end() && pinnable(it->second) && !used[it->second - 'A']) {
        letters[i] = it->second;
        used[it->second - 'A'] = true;
      }
    }
  }
  // D is therefore given only through a pin or a held letter.
  char next = 'E';
  for (size_t i = 0; i < disks.size(); ++i) {
    if (letters[i]) continue;
    while (next <= 'Z' && used[next - 'A']) ++next;
    // Disks left over once Z is taken keep 0.
    if (next > 'Z') break;
    letters[i] = next;
    used[next - 'A'] = true;
  }
  return letters;
}

}  // namespace plat::lnx
