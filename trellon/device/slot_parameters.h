// The values a slot reads from its parameter file (ReadParameterFile), with
// the sentinel defaults that mark an absent key.
#pragma once

#include <cstdint>

namespace trellon {

// Defaults that a real value cannot take: the key is absent.
constexpr uint32_t kNoStartSerial = 0xFACECAF;
constexpr uint32_t kNoPcIndex = 0xBABBABE;
constexpr uint32_t kNoOptionValue = 0xCAFBABE;
constexpr uint32_t kNoCacheValue = 0xFACE;
constexpr uint32_t kNoSensorSetting = 0xCAFE;
constexpr uint32_t kBoundaryNotSet = 999999999;
constexpr const char* kNoCompare = "NOCMP";
constexpr const char* kNoLabel = "UNKNOW_X";
constexpr const char* kCheckOff = "-NO-";

struct SlotParameters {
  uint8_t makeReport = 1;
  uint8_t lateBadBlock = 0;
  int32_t resetSerial = 0;
  uint32_t stationTimestamp = 0;
  uint32_t expectedFlashSize = 0;   // MB of one chip, 0 = no check
  uint32_t expectedFlashCount = 0;  // 0 = no check
  uint32_t hiddenSizeKB = 0;
  uint32_t partitionBoundary = 0;   // sectors, or kBoundaryNotSet
  uint8_t expectedClusterSize = 0;  // sectors, 0 = no check
  int32_t mbr = 0;
  int32_t activatePartition = 0;
  int32_t bsVolumeLabel = 1;
  int32_t onePlane = 0;
  int32_t fileSystem1 = 0;
  int32_t fileSystem2 = 0;
  // [Advanced Configuration] "xCE Flash Clock": the maker timing rules of
  // the flash interface apply while it is set (the key's value not 0).
  uint8_t xceFlashClock = 1;
  char pcIndexFile[260] = {};
  uint16_t qcVid = 0;
  uint16_t qcPid = 0;
  char qcInquiryVendor[12] = {};
  char qcInquiryProduct[20] = {};
  char qcInquiryRevision[8] = {};
  char qcManufacturer[12] = {};
  char qcProduct[20] = {};
  char burnerFile[258] = {};
  char firmwareName[258] = {};
  char verifyImage[258] = {};
  uint8_t iniMode = 3;
  char volumeLabel[12] = {};
  char privacyLabel[12] = {};
  char fddImage[260] = {};
  char cdromImage[258] = {};
  char sourceImage[258] = {};
  char privacyImage[258] = {};
  char sourceFolder[258] = {};
  char privacyFolder[258] = {};
  uint8_t agAndCheck = 0;
  uint32_t minCapacityLun0 = 0;
  uint32_t maxCapacityLun0 = 0;
  uint32_t minCapacityLun1 = 0;
  uint32_t maxCapacityLun1 = 0;
};

}  // namespace trellon
