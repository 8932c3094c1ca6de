/*
 * Turns the text of the settings file into keys and values and back again. ParseStoreFile goes
 * line by line: a bracketed path opens a key, and the lines after it are read as a quoted name, an
 * equals sign and a typed value; what cannot be read is kept as text. FormatStoreFile walks the
 * same structure and writes it out, unread lines included. Writers and readers must stay matched,
 * because a form that the parser refuses comes back as an unread line and no longer as a value.
 * The functions share no state beyond their arguments.
 */
#include "platform/registry/store_file.h"

#include <cstdio>

#include "platform/base/format.h"

namespace plat::reg {
namespace {

// The parser skips this exact line and the writer puts it first. If the text changes, the heading
// of an existing file becomes an unread line and is kept below the new one.
constexpr char kHeading[] = "; Settings of the flashtools programs, in the shape of registry keys.";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes whatever would end the quoted text or break the line. Bytes from 0x80 up pass through
// unchanged, so text in any encoding keeps its bytes; the unsigned copy is needed because a signed
// char would make them negative and thus less than 0x20.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      AppendFormat(out, "\\x%02x", b);
    } else {
      out += c;
    }
  }
  out += '"';
}

// Reads a quoted text at `pos`; on success `pos` is just past the closing quote.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= line.size() || line[pos] != '"') return false;
  for (size_t i = pos + 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      pos = i + 1;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // Steps onto the character after the backslash; a line that ends right there is not a quoted
    // text.
    if (++i >= line.size()) return false;
    switch (line[i]) {
      case '\\':
      case '"':
        out += line[i];
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        if (i + 2 >= line.size()) return false;
        int hi = HexDigit(line[i + 1]);
        int lo = HexDigit(line[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// Reads two-digit bytes with one comma between them. Empty text is valid and gives no bytes, as
// for an empty binary value, but a trailing comma as in "61," is refused.
bool ReadHexBytes(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    if (i + 1 >= text.size()) return false;
    int hi = HexDigit(text[i]);
    int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
    if (i < text.size()) {
      if (text[i] != ',') return false;
      ++i;
      if (i == text.size()) return false;
    }
  }
  return true;
}

void AppendHexBytes(std::string& out, const std::vector<uint8_t>& data) {
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) out += ',';
    AppendFormat(out, "%02x", data[i]);
  }
}

// Text data with exactly one NUL, at its end.
bool IsPlainText(const std::vector<uint8_t>& data) {
  if (data.empty() || data.back() != 0) return false;
  for (size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] == 0) return false;
  }
  return true;
}

// Picks the most readable form that loses nothing. The quoted form omits the final NUL and
// ParseValue adds one back, so a string without it, or with another inside, is written as bytes:
// 'a', 'b' of type REG_SZ becomes "hex(1):61,62". A REG_DWORD that is not four bytes long takes
// the numbered form too.
std::string FormatValue(const Value& value) {
  std::string out;
  if (value.type == kRegDword && value.data.size() == 4) {
    // The first byte is the lowest, whatever the machine's byte order: 1, 2, 3, 4 gives
    // "dword:04030201". ParseValue splits the number in the same order.
    uint32_t v =
        static_cast<uint32_t>(value.data[0]) | (static_cast<uint32_t>(value.data[1]) << 8) |
        (static_cast<uint32_t>(value.data[2]) << 16) | (static_cast<uint32_t>(value.data[3]) << 24);
    AppendFormat(out, "dword:%08x", v);
  } else if ((value.type == kRegSz || value.type == kRegExpandSz) && IsPlainText(value.data)) {
    out = value.type == kRegSz ? "sz:" : "expand_sz:";
    AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(value.data.data()),
                                       value.data.size() - 1));
  } else if (value.type == kRegBinary) {
    out = "hex:";
    AppendHexBytes(out, value.data);
  } else {
    AppendFormat(out, "hex(%u):", value.type);
    AppendHexBytes(out, value.data);
  }
  return out;
}

bool ParseValue(std::string_view text, Value& out) {
  out = Value();
  if (text.substr(0, 6) == "dword:") {
    std::string_view digits = text.substr(6);
    // Exactly eight digits, so the number cannot overflow, and "dword:12" is refused instead of
    // being taken for a small value.
    if (digits.size() != 8) return false;
    uint32_t v = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    out.type = kRegDword;
    out.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return true;
  }
  for (auto [prefix, type] : {std::pair<std::string_view, uint32_t>{"sz:", kRegSz},
                              std::pair<std::string_view, uint32_t>{"expand_sz:", kRegExpandSz}}) {
    if (text.substr(0, prefix.size()) != prefix) continue;
    size_t pos = prefix.size();
    std::string s;
    // Text after the closing quote makes the whole value unreadable; accepting it would lose that
    // text at the next rewrite.
    if (!ReadQuoted(text, pos, s) || pos != text.size()) return false;
    out.type = type;
    out.data.assign(s.begin(), s.end());
    out.data.push_back(0);
    return true;
  }
  if (text.substr(0, 4) == "hex:") {
    out.type = kRegBinary;
    return ReadHexBytes(text.substr(4), out.data);
  }
  if (text.substr(0, 4) == "hex(") {
    size_t close = text.find("):");
    // Position 4 means that no digit stands between the parentheses, and 14 allows ten of them,
    // enough for 4294967295. The 64-bit sum cannot overflow with ten digits, so the range check
    // after the loop is reliable.
    if (close == std::string_view::npos || close == 4 || close > 14) return false;
    uint64_t type = 0;
    for (char c : text.substr(4, close - 4)) {
      if (c < '0' || c > '9') return false;
      type = type * 10 + static_cast<uint64_t>(c - '0');
    }
    if (type > 0xFFFFFFFFu) return false;
    out.type = static_cast<uint32_t>(type);
    return ReadHexBytes(text.substr(close + 2), out.data);
  }
  return false;
}

// Escapes the percent sign itself, the closing bracket and control bytes, so a path stays on one
// line and decodes without doubt: "a]b%" becomes "a%5Db%25". Backslashes stay as they are.
std::string EncodePath(std::string_view path) {
  std::string out;
  for (char c : path) {
    unsigned char b = static_cast<unsigned char>(c);
    if (c == '%' || c == ']' || b < 0x20 || b == 0x7F) {
      AppendFormat(out, "%%%02X", b);
    } else {
      out += c;
    }
  }
  return out;
}

bool DecodePath(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int hi = HexDigit(text[i + 1]);
    int lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return !out.empty();
}

}  // namespace

// The form in which keys and value names are compared. Only ASCII letters are raised, without
// regard to the locale, and other bytes must match exactly. Upper case also decides the order of
// ids: "_" comes after "Z" but would come before "a".
std::string KeyId(std::string_view path) {
  std::string id(path);
  for (char& c : id) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return id;
}

StoreContent ParseStoreFile(std::string_view text) {
  StoreContent content;
  StoredKey* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line =
        nl == std::string_view::npos ? text.substr(pos) : text.substr(pos, nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line == kHeading) continue;

    // Chosen before the line is examined, so a bracketed line whose path cannot be decoded stays
    // with the key above it, or with the file's opening lines when there is none yet.
    std::vector<std::string>& unread = current ? current->unreadLines : content.unreadLines;
    if (line.front() == '[' && line.back() == ']') {
      std::string path;
      if (line.size() > 2 && DecodePath(line.substr(1, line.size() - 2), path)) {
        StoredKey& key = content.keys[KeyId(path)];
        // A section that appears twice, even in other case, adds to one key, which keeps the
        // spelling seen first.
        if (key.path.empty()) key.path = path;
        current = &key;
        continue;
      }
    }
    size_t at = 0;
    std::string name;
    Value value;
    // A value line before the first key has no owner and stays unread. `at` is just past the
    // name's closing quote here, so the equals sign must follow it directly.
    bool read = current && ReadQuoted(line, at, name) && at < line.size() && line[at] == '=' &&
                ParseValue(line.substr(at + 1), value);
    if (read) {
      for (const StoredValue& existing : current->values) {
        if (KeyId(existing.name) == KeyId(name)) read = false;  // a repeated name stays unread
      }
    }
    if (read) {
      current->values.push_back({std::move(name), std::move(value)});
    } else {
      unread.emplace_back(line);
    }
  }
  return content;
}

std::string FormatStoreFile(const StoreContent& content) {
  std::string out = kHeading;
  out += '\n';
  for (const std::string& line : content.unreadLines) out += line + '\n';
  for (const auto& [id, key] : content.keys) {
    out += '\n';
    out += '[' + EncodePath(key.path) + "]\n";
    for (const StoredValue& v : key.values) {
      AppendQuoted(out, v.name);
      out += '=';
      out += FormatValue(v.value);
      out += '\n';
    }
    // Unread lines follow the values, so a repeated name still stands after the value that was
    // accepted, and the next parse makes the same choice.
    for (const std::string& line : key.unreadLines) out += line + '\n';
  }
  return out;
}

}  // namespace plat::reg
