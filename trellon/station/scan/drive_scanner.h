// CDriveScanner: finds the USB flash drives of the controller family among
// the drive letters and keeps one DriveRecord per physical drive (a second
// LUN is merged into the record of its first). ScanDrives rebuilds the list:
// it loads the parameter file into the work record, identifies every USB
// storage letter through pass-through commands and the device registry keys,
// merges LUNs by their serial text and raises the phase flags the drives call
// for. One thread at a time (the commands share the scanner's request
// buffers): the station scans on a worker while its UI thread waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/handle.h"
#include "trellon/device/drive_record.h"
#include "trellon/device/error_code_table.h"
#include "trellon/device/slot_device.h"
#include "trellon/station/scan/scan_phase_flags.h"

namespace trellon {

struct DriveAutoEntry {
  int32_t busy = 0;  // set by the drive's slot job
  char letter = 0;   // 'A' to 'Z'
};

// DiscoverDrives results besides 0 (taken) and the status of a failed
// identification command.
enum DiscoverResult : int {
  kDiscoverAbsent = -1,       // no such letter, no drive mask, or a bypassed letter
  kDiscoverNoValue = -2,      // no mounted-device value, or an unsupported controller
  kDiscoverNotUsbForm = 1,    // the value names no USB storage volume
  kDiscoverNotUsb = -4,       // not on the USB bus, or no registry match
  kDiscoverQueryFailed = -6,  // the storage property query failed
};

class CDriveScanner {
 public:
  CDriveScanner();
  CDriveScanner(const CDriveScanner&) = delete;
  CDriveScanner& operator=(const CDriveScanner&) = delete;

  // QC mode above 0 selects the QC keys. The number of records in vd.
  int ScanDrives(int qcMode);
  int DiscoverDrives(DriveRecord* record, const char* bypass, uint8_t qcFlag, int letterIndex);
  int IdentifyController(char letter, DriveRecord* record, uint8_t useDeviceMode);

  // Commands; each opens the letter, sends one request and closes it.
  int InquiryHasVendorTag(char letter);
  int ReadSystemPage(char letter, const char* pageName, uint8_t* page528);
  int ReadFlashId(char letter, uint8_t* buffer512);
  int ReadCapacity(char letter, uint8_t* buffer8);
  bool QueryStorageDescriptor(plat::HANDLE drive, uint8_t* buffer551);
  // Chip size in MB by flash device code, or the whole capacity from the
  // flash-ID reply with `fromCommand`; 0 or -1 when unknown.
  int GetFlashSizeMB(char letter, uint8_t deviceCode, uint8_t fromCommand);

  // Registry lookups of the drive's USB instance name.
  int FindUsbInstanceByParentPrefix(const char* id, uint8_t deviceType, std::string* name);
  void FindUsbParentOfInstance(const char* instance, std::string* name);
  int FindUsbDeviceBySerial(const char* id, std::string* name);

  bool IsSupportedModel(uint16_t modelWord) const;
  static bool IsModeInGroups(uint8_t mode, uint32_t mask);

  // Parameter loading and serial bookkeeping; see scanner_parameters.cpp.
  void AssignPcNumberAndSerial();
  int LoadParameterFile();

  // ---- Members -----------------------------------------------------------
  BufferedPassThrough m_Inquiry{};
  SptdWithSense m_Direct{};
  std::vector<DriveRecord> vd;
  std::vector<DriveAutoEntry> AutoDrive;
  std::unique_ptr<DriveRecord> workRecord;
  DriveAutoEntry m_Entry;
  std::string paramFilePath;
  uint8_t* m_Page = nullptr;
  plat::HANDLE m_Handle = plat::kInvalidHandleValue;
  CErrorCodeTable m_ErrorCodes;

  // Station settings: the [Misc] "Erase block" values that enable the
  // erase phase or the preformat of every drive. Parameter files ask for
  // the preformat with 0xC0C0; the erase value is the station's own.
  uint16_t m_EraseCode = 0xE8A5;
  uint16_t m_PreformatCode = 0xC0C0;
  // The flags the last scans raised.
  ScanPhaseFlags phaseFlags;
  // Ends the program (exit code -20 for a PC number out of range); tests
  // replace it.
  std::function<void(int)> exitProgram;

 private:
  int sendDirect(char letter, const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t length,
                 bool* opened);
  void runPostPass();
};

// The model words of unlisted page codes and the supported models of the
// scanner's table (the device's table less model word 2).
uint16_t MediaCodeFromPage(uint8_t pageByte);
uint8_t GetOsVersionCode();

// A CDriveScanner::GetFlashSizeMB result as an unsigned size: -1 (unknown
// device code) and 0 both give 0, "unknown".
inline uint32_t KnownFlashSizeMB(int mb) {
  return mb > 0 ? static_cast<uint32_t>(mb) : 0;
}

}  // namespace trellon
