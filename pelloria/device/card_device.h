// One removable drive as the tools see it: its open volume, the identity its
// INQUIRY gave, its size, and the figures the tools leave behind.
#pragma once

#include <cstdint>

#include "platform/device/handle.h"

namespace pelloria {

// Counters of the error scan, left on the card's record for the page.
struct ErrorScanResults {
  uint32_t scanSector = 0;    // first sector of the chunk being worked on
  uint32_t writeErrors = 0;   // failed write chunks of the pass
  uint32_t readErrors = 0;    // failed read chunks of the pass
  uint64_t verifyErrors = 0;  // differing bytes of the pass
};

// Samples of the low-level benchmark: one speed (KB/s) per segment of the
// card, for the read and the write pass.
constexpr int kBenchSegments = 200;
struct RawBenchResults {
  uint32_t benchTestType = 0;  // the test type in force when the last run started
  int32_t benchSegment = 0;    // segments done in the current pass
  int32_t readSpeeds[kBenchSegments] = {};
  int32_t readMin = -1, readMax = -1;  // -1: no point yet
  int32_t writeSpeeds[kBenchSegments] = {};
  int32_t writeMin = -1, writeMax = -1;
};

// Speeds of the file benchmark in KB/s; entry n is the file of n + 1 MB,
// -1 not measured.
constexpr int kFileBenchEntries = 10;
struct FileBenchResults {
  int32_t fileReadSpeeds[kFileBenchEntries] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t fileWriteSpeeds[kFileBenchEntries] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // The benchmark's test file could not be removed (the card went away):
  // it is removed once the card is back. Its name in the card's root.
  bool testFileLeft = false;
  char testFileName[13] = {};
};

// Counters of the file recovery's scans, left on the card's record.
struct RecoveryResults {
  uint32_t filesFound = 0;
  uint64_t totalLength = 0;  // bytes
  uint32_t recoveryReadErrors = 0;
};

struct CardDevice {
  plat::HANDLE volume = plat::kInvalidHandleValue;  // "\\.\X:", read and write
  int driveIndex = 0;                               // 0 = A
  char productText[25] = {};                        // vendor (8) + product (16), trimmed
  char revision[5] = {};
  uint32_t sectorCount = 0;  // 512-byte sectors the tools work on
  uint32_t capacity = 0;     // READ CAPACITY; 0 = no medium
  RawBenchResults bench;
  FileBenchResults fileBench;
  ErrorScanResults scan;
  uint32_t eraseFailedChunks = 0;  // eraser: chunks whose write failed
  RecoveryResults recovery;

  char Letter() const { return static_cast<char>('A' + driveIndex); }
  bool HasVolume() const { return volume != plat::kInvalidHandleValue; }
};

// Closes the record's volume handle, if any.
void CloseCardVolume(CardDevice& device);
// Opens "\\.\X:" for the record's letter the way the drive scan does (read and
// write, shared, existing device, sequential-scan use); the invalid handle on
// failure.
plat::HANDLE OpenCardVolume(int driveIndex);
// Flushes, closes and reopens the record's volume; the new handle (possibly
// invalid) replaces the old one.
void ReopenCardVolume(CardDevice& device);

}  // namespace pelloria
