// CSlotDevice: the work object of one slot job. It holds everything the drive
// operations of a slot need: the pass-through request records and handles,
// the drive's identification as the station found it, the slot's
// parameters, the controller information block, two 128 KB transfer buffers
// and the slot's result (first error, message text, slot text, report
// writer). One thread uses an object at a time; nothing in it is locked.
//
// Every device call returns the device command status:
//   0 GOOD; 1 no handle could be had; a positive Windows error when the
//   request did not reach the drive; -(SCSI status) for a status other than
//   GOOD and CHECK CONDITION; on CHECK CONDITION -(sense byte 2), the sense
//   key with its flag bits, or -2 when the drive returned no sense key, so a
//   CHECK CONDITION never reads as success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/aligned_buffer.h"
#include "platform/base/sync.h"
#include "platform/device/handle.h"
#include "platform/device/scsi_pass_through.h"
#include "trellon/device/append_file.h"
#include "trellon/device/drive_record.h"
#include "trellon/device/error_code_table.h"
#include "trellon/device/slot_parameters.h"
#include "trellon/device/station_context.h"

namespace trellon {

constexpr uint32_t kSectorBufferBytes = 131072;
constexpr int kInfoTemplateBytes = 148;

// A direct pass-through request with its sense area. The header is the
// platform's SCSI_PASS_THROUGH_DIRECT (56 bytes on a 64-bit build); the
// sense area follows a 4-byte filler and SenseInfoOffset points at it.
struct SptdWithSense {
  plat::SCSI_PASS_THROUGH_DIRECT sptd;
  uint32_t filler;
  uint8_t sense[32];
};

// The buffered request of INQUIRY: header, filler, sense, then the data.
struct BufferedPassThrough {
  plat::SCSI_PASS_THROUGH spt;
  uint32_t filler;
  uint8_t sense[32];
  uint8_t data[32768];
};
constexpr uint32_t kBufferedDataOffset = offsetof(BufferedPassThrough, data);

// Mode groups of IsModeInGroups, by mask bit.
enum ModeGroupMask : uint32_t {
  kG0 = 0x01,
  kG1 = 0x02,
  kG2 = 0x04,
  kG3 = 0x08,
  kG4 = 0x10,
  kG5 = 0x20
};

// FSCTL lock, dismount and unlock on an open volume handle: 0 or the
// Windows error. Lock and unlock try 10 times, 500 ms apart.
int LockVolume(plat::HANDLE handle);
int DismountVolume(plat::HANDLE handle);
int UnlockVolume(plat::HANDLE handle);

struct FlashPartEntry;

class CSlotDevice {
 public:
  CSlotDevice();
  ~CSlotDevice();
  CSlotDevice(const CSlotDevice&) = delete;
  CSlotDevice& operator=(const CSlotDevice&) = delete;

  // ---- Result -----------------------------------------------------------
  // Records a failure: the error field takes `messageId` unless it already
  // holds a first error; the message text becomes `text`, which is appended
  // to the station report file as one whole line (with "\r\n" added when
  // it has no line end).
  void SetError(int messageId, const std::string& text);
  static bool IsModeInGroups(uint8_t mode, uint32_t mask);
  // The version record (at least 57 bytes): version text, date, time.
  int GetVersionInfo(char* record);
  bool HasError() const { return m_Error != 0 && m_Error != kNoResult; }
  char Letter() const { return static_cast<char>(ident.letter + 65); }
  // Message N of the string table formatted as "%C: %s" plus `suffix`.
  std::string LetterMessage(int messageId, const char* suffix) const;

  // ---- Handles and requests --------------------------------------------
  plat::HANDLE OpenDeviceHandle(char letter, int tag = 0);
  void CloseDeviceHandle(plat::HANDLE* handle);
  plat::HANDLE OpenVolumeHandle(char letter, int tag = 0);
  void CloseVolumeHandle(plat::HANDLE* handle);
  int FillPassThrough(uint8_t cdbLength, const uint8_t* cdb, uint8_t dataIn, uint32_t length,
                      uint32_t timeout);
  int FillPassThroughRecord(SptdWithSense* record, uint8_t cdbLength, const uint8_t* cdb,
                            uint8_t dataIn, void* buffer, uint32_t length, uint32_t timeout);
  int FillBufferedPassThrough(uint8_t cdbLength, const uint8_t* cdb, uint8_t dataIn,
                              uint32_t length, uint32_t timeout);
  int SendScsiCommand(char letter, const uint8_t cdb[16], uint8_t dataIn, void* buffer,
                      uint32_t length, uint32_t timeout, int tag = 0);
  int SendCommand(char letter, const uint8_t cdb[16], uint8_t dataIn, void* buffer,
                  uint32_t length);

  // ---- Standard commands -----------------------------------------------
  int TestUnitReady(char letter, uint8_t* sense18);
  int RequestSense(char letter, uint8_t* buffer);
  int ModeSense10(char letter, uint8_t* buffer);
  int Inquiry(char letter);
  int ReadCapacity(char letter, uint8_t* buffer);
  int ReadWrite10(char letter, uint32_t lba, uint16_t count, uint8_t* buffer, bool read);
  int NT_readwrite_sectors(plat::HANDLE handle, uint32_t lba, uint16_t count, uint8_t* buffer,
                           bool read);
  bool IsDriveLetterPresent();
  int CheckUnpluggedByRead(int unused = 0);

  // ---- Vendor commands -------------------------------------------------
  int GetSecurityStatus(char letter, uint8_t p, uint32_t q, uint8_t* buffer);
  int SendPasswordBlock(char letter, uint8_t subFunction, bool guard, uint8_t* block);
  int RawSectorIo(char letter, uint32_t lba, uint16_t count, uint8_t* buffer, bool read);
  int WriteInfoBlock(char letter);
  int WriteInfoPageWithBounds(char letter, uint16_t a, uint16_t b, uint8_t* buffer);
  int WriteInfoPageWithBlockBound(char letter, uint8_t v, uint16_t a, uint8_t* buffer);
  int ReadNamedPage(char letter, const char* name, uint8_t* buffer);
  int ReadControllerStatus(char letter, uint8_t p, uint8_t* buffer);
  int GetFlashId(char letter, uint8_t* buffer);
  int ReadPhysicalPage(char letter, uint8_t zone, uint16_t block, uint16_t page, uint8_t mode,
                       bool bigEndianPage, uint8_t* buffer);
  int WritePhysicalPages(char letter, uint8_t zone, uint16_t block, uint8_t page, uint8_t mode,
                         bool bigEndianPage, uint8_t count, uint8_t* buffer);
  int EraseBlock(char letter, uint8_t zone, uint16_t block, uint8_t p);
  int EraseZone(char letter, uint8_t zone, uint8_t flags);
  int SendPreformatCommand(char letter, uint8_t type, bool signature, int ignored, uint16_t a,
                           uint16_t b, uint16_t c, bool d, bool e, bool f);
  int SendVendor30(char letter);
  int IspJump(char letter);
  int IspGetStatus(char letter, uint8_t* status);
  int IspTransfer(char letter, uint16_t offset, uint16_t count, uint8_t mode, bool verify,
                  uint8_t* buffer);
  int IspSwitch(char letter, uint8_t mode);
  int ReadFlashIdPage(char letter, uint8_t* buffer);

  // ---- Parameters ------------------------------------------------------
  void LoadParameters();
  int ReadParameterFile();
  int ReadFingerprintSensorSetting(uint8_t* block);

  // ---- Identification --------------------------------------------------
  int GetDeviceInfo(int slotIndex, int flag);
  int GetFlashDetails();
  int DecodeFlashGeometry(FlashIdRecord* record, uint8_t cellClass);
  uint32_t GetFlashSizeMB(uint8_t code);
  void ComputeXSize(uint32_t chipMB);
  void SetDiskGeometry(char letter, uint32_t totalSectors);
  int GetFirmwareFlags(uint8_t* lunKind, uint8_t* lunSubkind);
  int GetIdCapacity(int slotIndex, int flag);
  // X_Size for a unit without the flash-LUN flag; 0, or -1 with the error
  // recorded.
  int ComputeUnitExpectedSize();
  // False, with message 211 recorded, when the configured cluster size fits
  // no FAT volume of the drive.
  bool ClusterSizeFitsTheDrive();
  void LoadDriveRecord(const DriveRecord& record);
  void TestLockSwitch();
  bool IsSupportedModel(uint16_t modelWord) const;

  // ---- Information block -----------------------------------------------
  int PrepareInfoData(int slotIndex, uint8_t serialFlag, plat::CriticalSection* lock,
                      uint8_t formatFlag);
  static int PadString(char* text, int length, char fill);
  int MakeDateCode(int slotIndex, uint32_t pcIndex, uint8_t* destination);
  int AssignSerialNumber(plat::CriticalSection* lock, uint8_t* serialBuffer);
  static int DecodeSerialDescriptor(const uint8_t* descriptor, std::string* text);

  // Options of the block.
  void SetModeProductId();
  int SetFixedTiming();
  int SetLinkOptions();
  void SetW13Bytes280();
  void SetWearLeveling();
  void SetCopyBackAndCache();
  void SetCacheRead();
  void SetHiddenSize();
  int SetBoundaryFromImages();

  // Flash interface timing.
  int SetupFlashTiming();
  void SelectFlashPartTiming();
  int LookupFlashPart(const FlashPartEntry* table, int rows);
  void SetEpromSpeed();
  void ApplyFirmware11WaitState();
  void SetBbByteByMaker();
  int LimitWearLevelCycle(uint8_t* block);

  // Target capacity plan.
  int PlanTargetCapacity(int slotIndex, uint16_t* firstBound, uint16_t* secondBound,
                         uint32_t* reduction);

  // ---- Format and verification ----------------------------------------
  // The start sequence and the two check sequences.
  void RunStart(plat::CriticalSection* lock);
  void Start(plat::CriticalSection* lock);
  int ProbeFingerprintSensor(uint8_t type, std::string* text);
  void RunProductionChecks(plat::CriticalSection* lock);
  void RunQcChecks(plat::CriticalSection* lock);

  // Capacity and file-system checks.
  int ComputePartitionBoundary(int slotIndex);
  bool CanRepartition(int slotIndex);
  bool NeedsTargetBlockMarking();
  int CT1(int slotIndex);
  int CT2(int slotIndex);
  int CheckFS(int slotIndex, int secondPass, uint32_t V);
  int RunCapacityTests(int slotIndex);

  // Information check and the checks of the quality check.
  int CompareFolders();
  int CheckInformation(int slotIndex);
  void CheckFlashTiming();
  uint8_t CheckUsb20Port();
  void CheckFlashTypeAndCount();
  void CheckWriteProtect();

  // Bad blocks after production.
  int CheckLateBadBlocks(char letter, uint8_t identByte173, int limit);
  int RunLateBadBlockCheck();
  int CheckBadBlockArea();

  // Content preparation and the volumes it lays down.
  int CheckFormat(int slotIndex);
  int PrepareContent(uint8_t slotIndex);
  int WriteImageFile(uint8_t slotIndex, const char* path, uint32_t start);
  int PrepareSingleVolume(uint8_t slotIndex);
  int PreparePublicAndPrivacyVolumes(uint8_t slotIndex);
  int PrepareHddImageLayout(uint8_t slotIndex);
  int FormatVolume(char drive, uint32_t sector, uint32_t size, int flags, const char* label);
  int CopySourceToVolume(char drive, uint32_t volumeStart, const char* folder);
  uint32_t GetFirstFreeDataSector();

  // Preformat, bad and system blocks, erase.
  bool CheckInfoPageValid();
  void LockVolumeForPreformat();
  void Preformat();
  void PreformatMlc2K(uint8_t type);
  void PreformatWithBounds(uint8_t type);
  void PreformatWithBoundsVerified(uint8_t type);
  int MarkBadBlocks(uint16_t count);
  int GetFlashUnitCount();
  void EraseAllZones();
  int EraseAllBlocks();
  void EraseBlocksIfNeeded();

  // Drive password.
  void TogglePassword(int unused, int* state);

  // Read/write self-test.
  bool IsVersionAtLeast267(uint8_t a, uint8_t b, uint8_t c);
  int ProbePastLastPage();
  int CheckPatternAt(uint32_t lba, bool raw);
  int RunReadWriteTest(int slotIndex);

  // Folder and image compare.
  int FirstDifference(const uint8_t* a, const uint8_t* b, uint32_t length);
  int CompareFile(const std::u16string& source, const std::u16string& destination);
  int CompareFolderTree(const std::u16string& source, const std::u16string& destination);
  int CompareImage(int slotIndex, const char* path, bool floppy, bool hidden);

  // ---- Firmware download -----------------------------------------------
  int RunIsp();
  int ProgramIsp();
  int SendBinaryCode(char letter, bool burner);
  int ProgramFirmware(char letter, uint32_t size, uint8_t* image);
  int ProgramBurner(char letter, uint32_t size, uint8_t* image);
  int JumpToIsp(plat::CriticalSection* lock = nullptr);
  int SwitchToBootRom();

  // ---- Model and firmware tests ----------------------------------------
  bool IsModel(uint16_t word) const { return ident.modelWord == word; }
  // Firmware major.minor compared as unsigned bytes.
  bool FwIs(uint8_t major, uint8_t minor) const {
    return m_Firmware[0] == major && m_Firmware[1] == minor;
  }
  bool FwAtLeast(uint8_t major, uint8_t minor) const {
    return m_Firmware[0] > major || (m_Firmware[0] == major && m_Firmware[1] >= minor);
  }
  // The model word the identification page itself carries (bytes 382-383).
  uint16_t PageModelWord() const;
  uint8_t FlashTypeByte() const { return ident.idPage[396]; }
  uint8_t PageClass() const { return FlashTypeByte() >> 4; }
  uint8_t CellType() const { return FlashTypeByte() & 0x0F; }

  // ---- Members ---------------------------------------------------------
  // Result and report.
  int32_t m_Error = kNoResult;
  std::string m_MessageText;
  std::string m_SlotText;
  std::unique_ptr<CAppendFile> m_Report;
  CErrorCodeTable m_ErrorCodes;

  // Command plumbing.
  BufferedPassThrough m_Buffered{};
  uint8_t* m_InquiryData = nullptr;
  SptdWithSense m_Sptd{};
  plat::HANDLE devHandle = plat::kInvalidHandleValue;
  plat::HANDLE MyHandle = plat::kInvalidHandleValue;
  uint8_t m_LastSense[32] = {};
  uint8_t m_F2Merged = 0;
  uint8_t m_WriteVerify = 0;
  uint32_t m_SectorFactor = 1;

  // Identification: the drive record's head, then the tail fields.
  DriveIdentity ident;
  uint8_t m_Firmware[8] = {};
  uint8_t m_QcVersion[8] = {};
  FlashIdRecord m_FlashIdCopy;
  uint16_t m_ModelTable[kModelTableWords] = {};
  char m_InquiryRevision[8] = {};
  char m_InquiryVendor[12] = {};
  char m_InquiryProduct[20] = {};
  uint16_t m_Vid = 0;
  uint16_t m_Pid = 0;
  uint8_t m_AltEncoding = 0;
  uint8_t m_PreformatOption = 0;
  uint32_t m_OptionFlag = 0;
  uint8_t m_FlashCount = 0;
  uint32_t X_Size = 0;
  uint32_t m_SectorCount = 0;
  uint8_t m_GeomSectorsPerTrack = 0;
  uint8_t m_GeomHeads = 0;
  uint32_t m_GeomCylinders = 0;
  // Per-device selector values of the flash geometry table; nothing sets them.
  uint8_t m_SelectorA = 0;
  uint8_t m_SelectorB = 0;

  // Slot parameters.
  std::string m_ParamPath;         // as the drive record gives it
  char m_ParamPathText[260] = {};  // completed by LoadParameters
  int32_t m_QcFlag = 0;
  uint8_t m_ParamFileMissing = 0;
  int32_t m_SlotIndex = 0;
  uint32_t m_PcIndex = 0;
  SlotParameters m_Params;

  // Information block.
  plat::AlignedBuffer m_Buffer1;
  plat::AlignedBuffer m_Buffer2;
  uint8_t* m_InfoBlock = nullptr;   // the first buffer; its first 512 bytes are the block
  uint8_t* m_DataBuffer = nullptr;  // the second buffer
  uint8_t m_InfoTemplate[kInfoTemplateBytes] = {};
  int32_t m_SerialPrefixLength = 0;
  char m_SerialPrefix[16] = {};
  uint8_t m_SerialDescriptorCopy[50] = {};
  uint32_t m_SerialValue = 0;
  uint32_t m_PcNumber = 0;
  uint32_t m_HiddenSize = 0;
  uint8_t m_FormatDone = 0;
  uint8_t m_PdSlotFlag = 0;
  uint8_t m_RepartitionPending[260] = {};
  int m_PasswordState = 0;
  uint16_t m_PlanFirstBound = 0;
  uint16_t m_PlanSecondBound = 0;
  uint32_t m_PlanReduction = 0;

  // Format and verification.
  uint32_t m_CapacityCount = 0;                   // READ CAPACITY sector count of the checks
  uint8_t m_FloppyLun[kStatusTableEntries] = {};  // second LUN is a 2880-sector floppy
  std::string m_DrivePassword = StationDrivePassword();
  std::string m_FingerprintLibrary = StationSensorLibraryPath();
  uint32_t m_EraseZoneCount = 0;
  uint8_t m_ErasedFlag = 0;
  uint32_t m_FirstFreeHint = 0;
  char m_HddImage[260] = {};
  int m_LateBadBlockLimit = 0;

 private:
  int sendOnMemberRecord(char letter, uint8_t cdbLength, const uint8_t* cdb, uint8_t dataIn,
                         void* buffer, uint32_t length, uint32_t timeout);
  int statusOf(const SptdWithSense& record);
  int retryFlashId(uint8_t* reply);
  int writeAndVerifyInfoBlock(uint8_t serialFlag, bool hasPlan);
  std::string paramText(const char* section, const char* key, const char* def, uint32_t size) const;
  int paramInt(const char* section, const char* key, int def) const;
};

}  // namespace trellon
