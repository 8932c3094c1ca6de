/*
 * Turns raw scan positions, counts and times into the texts the page shows and logs. The functions
 * keep no state: the speed figure's mark belongs to the caller and is updated through a reference.
 * Sectors are taken as 512 bytes, so 2048 of them make one MB.
 */
#include "pelloria/pages/errorscan/scan_figures.h"

#include "pelloria/pages/frame/text_helpers.h"
#include "platform/base/format.h"

namespace pelloria {

void UpdateScanPhaseTexts(bool writePhase, uint32_t scanSector, uint32_t sectorCount,
                          uint32_t failedChunks, ScanPhaseTexts& t) {
  // Keeps the percentage from dividing by zero on a card of no sectors.
  uint64_t total = sectorCount ? sectorCount : 1;
  t.position = plat::Format("%u MB", scanSector >> 11);
  // Widened to 64 bits so that positions near 2^32 cannot wrap in the sum or in the product below.
  if (writePhase && uint64_t{scanSector} + 64 >= total) {
    t.percent = 100;
  } else {
    t.percent = static_cast<int>(uint64_t{scanSector} * 100 / total);
  }
  t.percentText = plat::Format("%d %%", t.percent);
  // The share of failed 128-sector chunks.
  double chunks = static_cast<double>(sectorCount) / 128.0;
  // With 8192 sectors there are 64 chunks, so one failure is 1.5625 %.
  double share = chunks > 0 ? static_cast<double>(failedChunks) * 100.0 / chunks : 0.0;
  t.errors = plat::Format("%.3f %%", share);
}

std::optional<std::string> ScanSpeedText(uint32_t scanSector, uint32_t& speedMark,
                                         double elapsedSeconds, bool* restartTiming) {
  *restartTiming = false;
  if (elapsedSeconds < 0.25) return std::nullopt;
  std::optional<std::string> text;
  // A mark of 0 means there is no earlier position to measure from; the call then only records
  // one.
  if (speedMark > 0) {
    // A position behind the mark counts as no progress instead of wrapping around.
    double sectors = scanSector >= speedMark ? static_cast<double>(scanSector - speedMark) : 0.0;
    // Two sectors make a KB: 4096 sectors in 0.5 s are 4096 KB/s, shown as 4.0 MB/s.
    double kbPerSecond = sectors * 0.5 / elapsedSeconds;
    text = plat::Format("%.1f MB/s", kbPerSecond / 1024.0);
    *restartTiming = true;
  }
  speedMark = scanSector;
  return text;
}

std::string AverageSpeedLine(const std::string& label, uint32_t sectorCount, uint64_t elapsedMs) {
  // An elapsed time of 0 counts as 1 ms to avoid dividing by zero. For example, 204800 sectors are
  // 100 MB, and in 5000 ms that gives 20.0.
  double ms = elapsedMs ? static_cast<double>(elapsedMs) : 1.0;
  return plat::Format("%s: %.1f MB/sec", label.c_str(),
                      static_cast<double>(sectorCount) / 2048.0 * 1000.0 / ms);
}

std::string ElapsedLine(const std::string& label, uint64_t elapsedMs) {
  return label + ": " + MinutesSecondsText(elapsedMs);
}

std::string CountLine(const std::string& label, uint64_t count) {
  return plat::Format("%s: %llu", label.c_str(), static_cast<unsigned long long>(count));
}

std::string PassHeader(const std::string& passWord, uint32_t pass, const std::string& phaseWord) {
  return plat::Format("%s %u - %s", passWord.c_str(), pass, phaseWord.c_str());
}

}  // namespace pelloria
