/*
 * Turns the text of the flash-part file into tables and keeps one set for the whole process.
 * Loading reads the file, parses it into a fresh object and only then swaps that object in under a
 * mutex, so a failed load leaves the tables in use untouched. Readers receive a shared pointer to
 * constant tables, which stays valid when a later load replaces the set. A flag remembers that a
 * load was tried, which keeps the lazy load from the default path from being repeated.
 */
#include "trellon/device/flash_part_table.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/base/dynamic_library.h"
#include "platform/base/format.h"
#include "platform/base/trace.h"

namespace trellon {
namespace {

// Indexed by the FlashTable value and also matched against section names, so a new table needs its
// name at the same position. The match is exact, including case and inner blanks.
constexpr const char* kNames[] = {"W13",       "W14", "W14/W16", "W15/W17", "W15/W17 second",
                                  "W14 second"};

struct Current {
  std::mutex m;
  // Null until a load succeeds, and never reset to null afterwards.
  std::shared_ptr<const FlashPartTables> tables;
  bool tried = false;
};

// A function-local static is built on first use, so it is ready even for a call made during static
// initialisation.
Current& current() {
  static Current c;
  return c;
}

// Carriage returns are stripped too, because the file is opened in binary mode and may have CR LF
// line ends.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Hexadecimal bytes separated by blanks; false unless exactly `count`.
bool parseBytes(const std::string& field, uint8_t* out, size_t count) {
  std::istringstream in(field);
  std::string token;
  size_t n = 0;
  while (in >> token) {
    // Testing the count before the store keeps a field with too many bytes from writing past
    // `out`.
    if (n == count || token.size() > 2) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(token.c_str(), &end, 16);
    if (*end != '\0') return false;
    out[n++] = static_cast<uint8_t>(v);
  }
  return n == count;
}

// The first byte in the text becomes the lowest: "D3 85 25 00" gives 0x002585D3, the same layout
// the lookup builds from the READ ID bytes.
uint32_t le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// One row into `rows`; the reason when it cannot be read.
std::string parseRow(const std::string& line, std::vector<FlashPartEntry>* rows) {
  std::vector<std::string> fields;
  std::istringstream row(line);
  std::string field;
  while (std::getline(row, field, '|')) fields.push_back(trim(field));
  // getline yields no field after a final '|', so a row may end in one after its ninth field,
  // while an empty ninth field is counted as missing.
  if (fields.size() != 9) return "a row has 9 fields separated by '|'";
  FlashPartEntry e;
  std::memset(&e, 0, sizeof e);
  uint8_t b[10];
  if (!parseBytes(fields[0], b, 1)) return "bad maker";
  e.maker = b[0];
  // The name must be shorter than the array; the zeroed entry then supplies its terminator.
  if (fields[1].empty() || fields[1].size() >= sizeof e.name) return "bad name";
  std::memcpy(e.name, fields[1].data(), fields[1].size());
  if (!parseBytes(fields[2], b, 4)) return "bad low mask";
  e.idMaskLow = le32(b);
  if (!parseBytes(fields[3], b, 4)) return "bad high mask";
  e.idMaskHigh = static_cast<int32_t>(le32(b));
  // Masks are later joined into a signed 64-bit number and compared by size, so the top bit has to
  // stay clear.
  if (e.idMaskHigh < 0) return "negative high mask";
  // A mask without bits would match any READ ID.
  if (e.idMaskLow == 0 && e.idMaskHigh == 0) return "empty mask";
  if (!parseBytes(fields[4], b, 4)) return "bad low id";
  e.idLow = le32(b);
  if (!parseBytes(fields[5], b, 4)) return "bad high id";
  e.idHigh = le32(b);
  if (!parseBytes(fields[6], e.timing, 10)) return "timing needs 10 bytes";
  char* end = nullptr;
  // The cycle is one hexadecimal number, not a list of bytes: "FA" is 250 and "0100" is 256.
  unsigned long cycle = std::strtoul(fields[7].c_str(), &end, 16);
  if (fields[7].empty() || *end != '\0' || cycle > 0xFFFF) return "bad cycle";
  e.wearLevelCycle = static_cast<uint16_t>(cycle);
  if (!parseBytes(fields[8], b, 1)) return "bad byte 285";
  e.byte285 = b[0];
  rows->push_back(e);
  return {};
}

}  // namespace

const char* FlashTableName(FlashTable table) {
  return kNames[static_cast<int>(table)];
}

bool ParseFlashPartTables(const std::string& text, FlashPartTables* out, std::string* error,
                          std::vector<std::string>* warnings) {
  FlashPartTables tables;
  // -1 before the first table, -2 under a table name that is not known.
  int section = -1;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  size_t rows = 0;
  auto skip = [&](const std::string& why) {
    if (warnings) warnings->push_back(plat::Format("line %d: %s", number, why.c_str()));
  };
  while (std::getline(in, line)) {
    ++number;
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      // Set before the name is checked, so rows under a broken or unknown name are dropped instead
      // of landing in the previous table.
      section = -2;
      if (line.back() != ']') {
        skip("unterminated table name; the rows under it are skipped");
        continue;
      }
      std::string name = line.substr(1, line.size() - 2);
      for (int i = 0; i < static_cast<int>(FlashTable::kCount); ++i) {
        // A table name that appears twice is no error; the later rows are appended to the same
        // table.
        if (name == kNames[i]) section = i;
      }
      if (section < 0) skip("unknown table \"" + name + "\"; the rows under it are skipped");
      continue;
    }
    // Silent, because the table name above has already produced the warning.
    if (section == -2) continue;
    if (section < 0) {
      skip("row outside a table, skipped");
      continue;
    }
    std::string why = parseRow(line, &tables.rows[section]);
    if (!why.empty()) {
      skip(why + ", the row is skipped");
      continue;
    }
    ++rows;
  }
  // `out` is assigned only past this point and keeps its old content on failure, though warnings
  // may already have been added.
  if (rows == 0) {
    if (error) *error = "no flash part row";
    return false;
  }
  *out = std::move(tables);
  return true;
}

bool LoadFlashPartTables(const std::string& path, std::string* error,
                         std::vector<std::string>* warnings) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  auto tables = std::make_shared<FlashPartTables>();
  std::vector<std::string> skipped;
  std::string why;
  if (!ParseFlashPartTables(text.str(), tables.get(), &why, &skipped)) {
    if (error) *error = path + ": " + why;
    return false;
  }
  if (warnings) {
    for (const std::string& w : skipped) warnings->push_back(path + " " + w);
  }
  // Reading and parsing are done by now, so the lock is held only for the swap.
  std::lock_guard<std::mutex> lock(current().m);
  current().tables = std::move(tables);
  current().tried = true;
  return true;
}

FlashTableLoad LoadFlashPartTablesAtStart(const std::string& path) {
  FlashTableLoad result;
  std::string error;
  result.loaded = LoadFlashPartTables(path, &error, &result.lines);
  if (!result.loaded) {
    // Warnings are passed on only by a successful load, so after a failure this is the sole line.
    result.lines.insert(result.lines.begin(), "Flash part table not loaded: " + error);
    // The station said so once; no slot tries the file again behind its back.
    std::lock_guard<std::mutex> lock(current().m);
    current().tried = true;
  }
  for (const std::string& line : result.lines) plat::Trace("%s\r\n", line.c_str());
  return result;
}

std::string DefaultFlashPartTablePath() {
  return plat::ProgramFolder() + "flash_parts.txt";
}

// Never returns null: without loaded tables the caller gets an empty set, in which each lookup
// simply finds nothing.
std::shared_ptr<const FlashPartTables> CurrentFlashPartTables() {
  {
    std::lock_guard<std::mutex> lock(current().m);
    if (current().tables || current().tried) {
      return current().tables ? current().tables : std::make_shared<FlashPartTables>();
    }
    // Marked before the load, and the lock ends with this block because LoadFlashPartTables takes
    // the same non-recursive mutex.
    current().tried = true;
  }
  std::string error;
  if (!LoadFlashPartTables(DefaultFlashPartTablePath(), &error)) {
    plat::Trace("flash part tables: %s\r\n", error.c_str());
    return std::make_shared<FlashPartTables>();
  }
  std::lock_guard<std::mutex> lock(current().m);
  return current().tables;
}

}  // namespace trellon
