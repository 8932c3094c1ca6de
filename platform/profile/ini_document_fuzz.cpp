// Fuzzes the INI document: any text reads back byte for byte, and an edit
// (set a key, delete a key, delete a section) changes only what it names; the
// edited text parses again to the same values.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "platform/profile/ini_document.h"

namespace {

using Values = std::map<std::pair<std::string, std::string>, std::string>;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// What a reader finds for every section and key name the file shows; a name
// that repeats reads as its first occurrence, as lookups do.
Values ReadAll(const plat::IniDocument& doc) {
  Values values;
  for (const std::string& section : doc.SectionNames()) {
    for (const std::string& key : doc.KeyNames(section)) {
      auto found = doc.FindValue(section, key);
      if (!found) std::abort();  // a listed key must be found
      values.emplace(std::make_pair(Lower(section), Lower(key)), std::string(*found));
    }
  }
  return values;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// Names a caller can write without making a line that reads as something
// else: not blank, no line break, a section without brackets, a key that does
// not hold '=' or start like a comment or a section.
bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  std::string_view s = plat::TrimBlanks(section);
  std::string_view k = plat::TrimBlanks(key);
  if (s.empty() || k.empty()) return false;
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  if (section.find_first_of("[]") != std::string_view::npos) return false;
  if (key.find('=') != std::string_view::npos || k[0] == ';' || k[0] == '[') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int op = in.ConsumeIntegralInRange<int>(0, 2);
  const std::string section = in.ConsumeRandomLengthString(24);
  const std::string key = in.ConsumeRandomLengthString(24);
  const std::string value = in.ConsumeRandomLengthString(48);
  const std::string text = in.ConsumeRemainingBytesAsString();

  plat::IniDocument doc(text);
  if (doc.Text() != text) std::abort();  // reading keeps every byte
  if (!Writable(section, key, value)) return 0;

  const Values before = ReadAll(doc);
  const auto target =
      std::make_pair(Lower(plat::TrimBlanks(section)), Lower(plat::TrimBlanks(key)));
  if (op == 0) {
    doc.SetValue(section, key, value);
  } else if (op == 1) {
    doc.DeleteKey(section, key);
  } else {
    doc.DeleteSection(section);
  }
  const plat::IniDocument again(doc.Text());
  const Values after = ReadAll(again);

  for (const auto& [name, old] : before) {
    bool touched = op == 2 ? name.first == target.first : name == target;
    if (touched) continue;
    auto it = after.find(name);
    if (it == after.end() || it->second != old) std::abort();  // another key changed
  }
  for (const auto& [name, now] : after) {
    bool touched = op == 2 ? name.first == target.first : name == target;
    if (!touched && !before.count(name)) std::abort();  // a key appeared from nowhere
  }
  auto found = again.FindValue(section, key);
  if (op == 0 && (!found || *found != plat::TrimBlanks(value))) std::abort();
  if (op == 2 && again.HasSection(section)) std::abort();
  return 0;
}
