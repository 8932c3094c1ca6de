/*
 * Implements the private-profile calls on top of IniDocument. Each read resolves the file name,
 * loads and parses the file afresh and passes through LookUp, which yields either one value or a
 * list of names; the public readers differ only in how they hand that text over. A write reads the
 * file, edits the document and replaces the file, all under one lock for the path. Nothing is kept
 * between calls, so a change made by another program is seen by the next read.
 */
#include "platform/profile/profile.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/profile/atomic_file.h"
#include "platform/profile/ini_document.h"
#include "platform/profile/profile_path.h"

namespace plat {
namespace {

// GetPrivateProfileInt reads the value through a buffer of this many bytes,
// so only the first 29 characters of a value count.
constexpr uint32_t kIntBufferSize = 30;

// A null or empty file name resolves to an empty path and so gives an empty document; readers then
// fall back to the default.
IniDocument LoadDocument(const char* file) {
  std::string path = ResolveProfilePath(file);
  std::string text;
  if (!path.empty()) ReadWholeFile(path, text);  // a missing or unreadable file reads as empty
  return IniDocument(text);
}

// The size check keeps a lone quote, which is both front and back, from being taken for a pair.
// Just the outer pair goes: ""x"" becomes "x" with its inner quotes, and a value opened by " but
// closed by ' stays whole.
std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Cuts spaces at the end only, so "  d e  " becomes "  d e". Null is replaced first because a
// std::string cannot be built from it.
std::string DefaultText(const char* defaultValue) {
  std::string text = defaultValue ? defaultValue : "";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// `isList` travels with the text because the buffer version ends and truncates a list differently
// from a value.
struct Lookup {
  std::string text;  // the value, or the names each followed by a NUL
  bool isList = false;
};

// A null section wins over whatever the key is. The strings are copied into the result, since
// `doc` and the views into it end with this call.
Lookup LookUp(const char* section, const char* key, const char* defaultValue, const char* file) {
  IniDocument doc = LoadDocument(file);
  Lookup result;
  if (!section) {
    result.isList = true;
    for (const std::string& name : doc.SectionNames()) {
      result.text += name;
      result.text += '\0';
    }
    return result;
  }
  if (!key) {
    std::vector<std::string> names = doc.KeyNames(section);
    // The default is returned as a plain value, not a list, so it gets a single NUL and the
    // ordinary truncation.
    if (names.empty()) {
      result.text = DefaultText(defaultValue);
      return result;
    }
    result.isList = true;
    for (const std::string& name : names) {
      result.text += name;
      result.text += '\0';
    }
    return result;
  }
  std::optional<std::string_view> value = doc.FindValue(section, key);
  // An empty key name gives the default even when the file holds a line such as "=v".
  if (value && *key) {
    result.text = StripQuotes(*value);
  } else {
    result.text = DefaultText(defaultValue);
  }
  return result;
}

// Null counts as having no line break, so the delete forms with a null key or value pass the
// check.
bool HasLineBreak(const char* text) {
  return text && std::strpbrk(text, "\r\n") != nullptr;
}

// Takes sign, then prefix, then digits up to the first character that is not one in the chosen
// base. For "-0x10" the base becomes 16, the digits give 16, and the result is 16 subtracted from
// zero, the unsigned form of -16.
uint32_t ParseProfileInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t base = 10;
  // The bound on i + 1 comes first so that a lone "0" is not read past its end. "0x" with nothing
  // after it leaves no digits and gives 0.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    value = value * base + digit;  // unsigned: wraps at 32 bits
  }
  return negative ? 0u - value : value;
}

}  // namespace

uint32_t GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                              const char* file) {
  char buffer[kIntBufferSize];
  // The empty default makes a missing key and an empty value look the same, length 0, and both
  // then give `defaultValue`. Quotes are already gone when the text is cut to 29 characters, so
  // they do not use up any of them.
  uint32_t length = GetPrivateProfileString(section, key, "", buffer, kIntBufferSize, file);
  if (length == 0) return static_cast<uint32_t>(defaultValue);
  return ParseProfileInt(std::string_view(buffer, length));
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* file) {
  if (!buffer || size == 0) return 0;
  Lookup found = LookUp(section, key, defaultValue, file);
  const std::string& text = found.text;
  if (!found.isList) {
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
  }
  // A list needs one byte more than its text for the closing NUL, which the returned length leaves
  // out. The names "Section" and "S2" take 11 bytes with their NULs, so they fit in 12; with 11,
  // nine bytes are copied and two NULs follow.
  if (text.size() + 1 <= size) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<uint32_t>(text.size());
  }
  // Handled apart because size - 2 would wrap around for an unsigned 1.
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, text.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

std::string GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                    const char* file) {
  return LookUp(section, key, defaultValue, file).text;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  bool inProfileFolder = false;
  std::string path = ResolveProfilePath(file, &inProfileFolder);
  // Checked before the null section, so even the flush form needs a file name.
  if (path.empty()) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (!section) {
    // All three null only asks to flush the cache, which there is none of.
    if (!key && !value) return true;
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  // Only a bare name may create its folder; a path that names a folder must find it there. The
  // error_code form keeps a failure here from throwing.
  if (inProfileFolder) {
    std::error_code ec;
    std::filesystem::create_directories(ProfileFolder(), ec);
  }

  std::string canonical = CanonicalPath(path);
  // Held from the read to the replacement, so that two threads changing different keys of one file
  // do not each write back a copy lacking the other's change.
  std::lock_guard<std::mutex> guard(PathLock(canonical));
  std::string before;
  uint32_t readError = ReadWholeFile(canonical, before);
  // Only a missing file may start out empty. Going on after another read error would replace
  // contents that could not be read with just the new key.
  if (readError != kErrorSuccess && readError != kErrorFileNotFound) {
    SetLastError(readError);
    return false;
  }
  IniDocument doc(before);
  if (!key) {
    doc.DeleteSection(section);
  } else if (!value) {
    doc.DeleteKey(section, key);
  } else {
    doc.SetValue(section, key, value);
  }
  std::string after = doc.Text();
  // An edit that changes nothing, such as deleting a key that is not there, leaves the file
  // unwritten.
  if (after == before && readError == kErrorSuccess) return true;
  if (after.empty() && readError == kErrorFileNotFound) return true;  // nothing to delete
  uint32_t error = WriteFileAtomically(canonical, after);
  if (error != kErrorSuccess) {
    // A missing file is no error for a write, so "not found" at this point is reported as a
    // missing folder.
    SetLastError(error == kErrorFileNotFound ? kErrorPathNotFound : error);
    return false;
  }
  return true;
}

}  // namespace plat
