/*
 * Keeps an INI text as a list of lines with their exact text and line endings, so that a change
 * touches only the lines concerned and Text() gives the others back byte for byte. The constructor
 * splits the text and ParseLine classifies each line; lookups get line ranges from SectionsNamed
 * and search them with FindKeyLine. Where a section name occurs more than once, values are read
 * and written in the first, while DeleteSection removes them all. Ranges are line indexes and hold
 * only until lines are inserted or erased.
 */
#include "platform/profile/ini_document.h"

namespace plat {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char LowerAscii(char c) {
  // Only A to Z are folded, whatever the locale, so other bytes must match exactly.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

IniDocument::IniDocument(std::string_view text) {
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    // The mark is kept apart so that a '[' or a key right after it is recognised; Text() puts it
    // back.
    bom_ = kUtf8Bom;
    text.remove_prefix(kUtf8Bom.size());
  }
  size_t pos = 0;
  // A final newline adds no empty line: "a\n" and "a" both give one line, the second with an empty
  // eol.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view body;
    std::string_view eol;
    if (nl == std::string_view::npos) {
      body = text.substr(pos);
      pos = text.size();
    } else {
      body = text.substr(pos, nl - pos);
      eol = "\n";
      if (!body.empty() && body.back() == '\r') {
        body.remove_suffix(1);
        eol = "\r\n";
      }
      pos = nl + 1;
    }
    // The first line ending found is used for added lines, even if the file mixes both kinds.
    if (newline_.empty() && !eol.empty()) newline_ = std::string(eol);
    lines_.push_back(ParseLine(std::string(body), std::string(eol)));
  }
  // A new file gets the line ending of the systems the files come from.
  if (newline_.empty()) newline_ = "\r\n";
}

IniDocument::Line IniDocument::ParseLine(std::string text, std::string eol) {
  Line line;
  line.text = std::move(text);
  line.eol = std::move(eol);
  const std::string& t = line.text;
  size_t b = 0;
  while (b < t.size() && IsBlank(t[b])) ++b;
  if (b == t.size()) {
    line.kind = LineKind::kBlank;
    return line;
  }
  if (t[b] == ';') {
    line.kind = LineKind::kComment;
    return line;
  }
  if (t[b] == '[') {
    // The last ']' closes the name, so "[a]b]" is named "a]b" and text after the bracket is
    // ignored. Without a ']' the line goes on to the key check: "[a=1" is a key named "[a".
    size_t close = t.rfind(']');
    if (close != std::string::npos && close > b) {
      line.kind = LineKind::kSection;
      line.name = TrimBlanks(std::string_view(t).substr(b + 1, close - b - 1));
      return line;
    }
  }
  // The first '=' divides the line: "a=b=c" is key "a" with value "b=c".
  size_t eq = t.find('=', b);
  if (eq == std::string::npos) {
    line.kind = LineKind::kOther;
    return line;
  }
  line.kind = LineKind::kKey;
  line.name = TrimBlanks(std::string_view(t).substr(b, eq - b));
  size_t v = eq + 1;
  while (v < t.size() && IsBlank(t[v])) ++v;
  // The position lets SetValue keep everything before the value. In " key = 5 " it is 7, and the
  // value is "5" without the blank after it.
  line.valueBegin = v;
  line.value = TrimBlanks(std::string_view(t).substr(v));
  return line;
}

std::vector<IniDocument::Range> IniDocument::SectionsNamed(std::string_view section) const {
  // The caller's name is trimmed as the file's names are.
  section = TrimBlanks(section);
  std::vector<Range> ranges;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != LineKind::kSection) continue;
    if (!ranges.empty() && ranges.back().end == lines_.size()) ranges.back().end = i;
    if (EqualsNoCase(lines_[i].name, section)) ranges.push_back({i, lines_.size()});
  }
  return ranges;
}

std::optional<size_t> IniDocument::FindKeyLine(const Range& range, std::string_view key) const {
  key = TrimBlanks(key);
  for (size_t i = range.header + 1; i < range.end; ++i) {
    // The first of several equal keys wins.
    if (lines_[i].kind == LineKind::kKey && EqualsNoCase(lines_[i].name, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string_view> IniDocument::FindValue(std::string_view section,
                                                       std::string_view key) const {
  std::vector<Range> ranges = SectionsNamed(section);
  if (ranges.empty()) return std::nullopt;
  std::optional<size_t> line = FindKeyLine(ranges.front(), key);
  if (!line) return std::nullopt;
  // The view points into the line's own string, so it must not be used after the document changes.
  return std::string_view(lines_[*line].value);
}

bool IniDocument::HasSection(std::string_view section) const {
  return !SectionsNamed(section).empty();
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    // A name that occurs twice is listed twice; "[]" is left out.
    if (line.kind == LineKind::kSection && !line.name.empty()) names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  std::vector<Range> ranges = SectionsNamed(section);
  if (ranges.empty()) return names;
  for (size_t i = ranges.front().header + 1; i < ranges.front().end; ++i) {
    if (lines_[i].kind == LineKind::kKey && !lines_[i].name.empty())
      names.push_back(lines_[i].name);
  }
  return names;
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  // An added line holds the names without blanks around them, so that every
  // lookup finds it.
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  std::vector<Range> ranges = SectionsNamed(section);
  if (!ranges.empty()) {
    const Range& range = ranges.front();
    if (std::optional<size_t> found = FindKeyLine(range, key)) {
      Line& line = lines_[*found];
      // The layout before the value stays: "k = 1 " set to "23" becomes "k = 23". Blanks after the
      // old value go with it.
      std::string text = line.text.substr(0, line.valueBegin);
      text.append(value);
      // Parsing the line again keeps value and valueBegin in step with the new text.
      line = ParseLine(std::move(text), line.eol);
      return;
    }
    // After the section's last entry, so that blank lines and comments that
    // lead into the next section stay where they are.
    size_t after = range.header;
    // With a header at 0, a key at 1, a blank line at 2 and the next header at 3, the new line
    // goes in at 2. A section without entries gets it right below its header.
    for (size_t i = range.header + 1; i < range.end; ++i) {
      LineKind kind = lines_[i].kind;
      if (kind == LineKind::kKey || kind == LineKind::kOther) after = i;
    }
    std::string eol = newline_;
    if (lines_[after].eol.empty()) {  // the last line of a file without a final newline
      lines_[after].eol = newline_;
      // The added line is now the last one and takes over the missing newline: "[a]\nx=1" becomes
      // "[a]\nx=1\ny=2".
      eol.clear();
    }
    std::string text(key);
    text += '=';
    text.append(value);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after + 1),
                  ParseLine(std::move(text), std::move(eol)));
    return;
  }
  // Without this the new header would be joined to an unfinished last line.
  if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = newline_;
  std::string header = "[";
  header.append(section);
  header += ']';
  lines_.push_back(ParseLine(std::move(header), newline_));
  std::string text(key);
  text += '=';
  text.append(value);
  lines_.push_back(ParseLine(std::move(text), newline_));
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  std::vector<Range> ranges = SectionsNamed(section);
  if (ranges.empty()) return false;
  std::optional<size_t> found = FindKeyLine(ranges.front(), key);
  if (!found) return false;
  // Only the first match goes; a later line with the same key stays and is what FindValue returns
  // from then on.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*found));
  return true;
}

bool IniDocument::DeleteSection(std::string_view section) {
  std::vector<Range> ranges = SectionsNamed(section);
  // Going from the last range to the first keeps the indexes of the ranges still to be erased
  // valid.
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(it->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(it->end));
  }
  return !ranges.empty();
}

std::string IniDocument::Text() const {
  std::string out = bom_;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.eol;
  }
  return out;
}

}  // namespace plat
