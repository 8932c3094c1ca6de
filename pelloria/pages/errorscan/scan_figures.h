// The error scan's figures and log lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelloria {

struct ScanPhaseTexts {
  std::string errors, speed, position, percentText;
  int percent = 0;
};

// Position, percent and error share of a chunk report. The write phase
// shows 100 % once its position is within 64 sectors of the end.
void UpdateScanPhaseTexts(bool writePhase, uint32_t scanSector, uint32_t sectorCount,
                          uint32_t failedChunks, ScanPhaseTexts& texts);
// A new speed figure once 0.25 s have passed since the last one: the
// sectors since `speedMark` over `elapsedSeconds`. `restartTiming` is set
// when the figure was made; `speedMark` moves to `scanSector` every time
// the interval was long enough.
std::optional<std::string> ScanSpeedText(uint32_t scanSector, uint32_t& speedMark,
                                         double elapsedSeconds, bool* restartTiming);
// "%s: %.1f MB/sec" with the average over the whole card.
std::string AverageSpeedLine(const std::string& label, uint32_t sectorCount, uint64_t elapsedMs);
// "%s: %d:%02d".
std::string ElapsedLine(const std::string& label, uint64_t elapsedMs);
// "%s: %d".
std::string CountLine(const std::string& label, uint64_t count);
// "Pass 2 - Write test".
std::string PassHeader(const std::string& passWord, uint32_t pass, const std::string& phaseWord);

}  // namespace pelloria
