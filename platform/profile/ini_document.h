// An INI file held as its lines, so that a change rewrites one line and keeps
// every other line, comment, blank and line ending exactly as it was.
// Sections and keys match without regard to ASCII case, and without the blanks
// around them, in the file and in the caller's names alike; the first match wins.
// Bytes are kept as they are (the files may hold GBK or UTF-8 text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class IniDocument {
 public:
  explicit IniDocument(std::string_view text = {});

  // The value of the first key `key` in the first section `section`, blanks
  // around it removed and quotes still in place; nothing when either is missing.
  std::optional<std::string_view> FindValue(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;
  // Every section header of the file, in file order (a repeated name repeats).
  std::vector<std::string> SectionNames() const;
  // The key names of the first section `section`, in file order.
  std::vector<std::string> KeyNames(std::string_view section) const;

  // Replaces the value of the first matching key, or adds the key after the
  // last entry of the section, or adds the section at the end of the file.
  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  // Removes the first matching key line; false when there was none.
  bool DeleteKey(std::string_view section, std::string_view key);
  // Removes every section of that name with all its lines; false when none.
  bool DeleteSection(std::string_view section);

  std::string Text() const;

 private:
  enum class LineKind { kBlank, kComment, kSection, kKey, kOther };
  struct Line {
    std::string text;  // without the line ending
    std::string eol;   // "\r\n", "\n" or "" for a last line without one
    LineKind kind = LineKind::kBlank;
    std::string name;       // section or key name, blanks removed
    size_t valueBegin = 0;  // where a key's value starts in `text`
    std::string value;      // a key's value, blanks removed
  };
  struct Range {
    size_t header;  // index of the section line
    size_t end;     // one past the section's last line
  };

  static Line ParseLine(std::string text, std::string eol);
  std::vector<Range> SectionsNamed(std::string_view section) const;
  std::optional<size_t> FindKeyLine(const Range& range, std::string_view key) const;

  std::string bom_;      // a UTF-8 byte-order mark at the start, written back as read
  std::string newline_;  // the file's line ending, used for added lines
  std::vector<Line> lines_;
};

// Removes the blanks (space, tab, CR, LF, VT, FF) at both ends.
std::string_view TrimBlanks(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace plat
