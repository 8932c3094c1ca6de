// The flash-part timing tables: one row per flash part of a maker, how to
// recognise it from its READ ID bytes, and the interface timing bytes it
// needs in the information block. The rows are data: the station loads them
// at start from a text file (flash_parts.txt beside the program) that a
// station may replace with its maker's full table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trellon {

struct FlashPartEntry {
  char name[128];
  uint32_t idMaskLow;  // mask of READ ID bytes 1-4 (byte 1 lowest)
  int32_t idMaskHigh;  // mask of READ ID bytes 5-8
  uint8_t maker;       // JEDEC maker code
  uint8_t reserved137[7];
  uint32_t idLow;           // expected READ ID bytes 1-4
  uint32_t idHigh;          // expected READ ID bytes 5-8
  uint8_t timing[10];       // to block bytes 244, 245, 261, 262, 267, 268, 269, 270, 188, 192
  uint16_t wearLevelCycle;  // 0: leave the wear-levelling bytes alone
  uint8_t byte285;
  uint8_t reserved165[3];
};
static_assert(sizeof(FlashPartEntry) == 168);
static_assert(offsetof(FlashPartEntry, idLow) == 144);
static_assert(offsetof(FlashPartEntry, timing) == 152);
static_assert(offsetof(FlashPartEntry, wearLevelCycle) == 162);

enum class FlashTable { kW13, kW14, kW14W16, kW15W17, kW15W17Second, kW14Second, kCount };

// The section names of the data file, in FlashTable order.
const char* FlashTableName(FlashTable table);

struct FlashPartTables {
  std::vector<FlashPartEntry> rows[static_cast<int>(FlashTable::kCount)];
  const std::vector<FlashPartEntry>& Of(FlashTable t) const { return rows[static_cast<int>(t)]; }
};

// Parses the text form. A row that cannot be read, and the rows under an
// unknown or broken table name, are skipped with one warning each ("line N:
// reason"); false with the reason in `error` only when no row is left.
bool ParseFlashPartTables(const std::string& text, FlashPartTables* out, std::string* error,
                          std::vector<std::string>* warnings = nullptr);
// Loads `path` and makes it the process's tables (read-only, shared by all
// slots). False with a reason naming the file when it cannot be read or
// holds no row; the tables in use stay as they were. Warnings name the file
// and the line.
bool LoadFlashPartTables(const std::string& path, std::string* error,
                         std::vector<std::string>* warnings = nullptr);
// The station's load when it starts: what to tell the operator, the failure
// first (then no later use loads the file again) or the skipped rows.
struct FlashTableLoad {
  bool loaded = false;
  std::vector<std::string> lines;
};
FlashTableLoad LoadFlashPartTablesAtStart(const std::string& path);
// "flash_parts.txt" in the program's folder.
std::string DefaultFlashPartTablePath();
// The tables in use; loaded from the default path on first use when
// nothing has loaded them yet. Empty tables when nothing could be loaded.
std::shared_ptr<const FlashPartTables> CurrentFlashPartTables();

}  // namespace trellon
