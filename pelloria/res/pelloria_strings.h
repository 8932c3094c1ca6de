// The string table of Pelloria: ids and their texts.
#pragma once

namespace pelloria {

enum StringId : unsigned {
  kIdsAboutMenu = 101,
  kIdsSettingsKey = 102,
  kIdsAverage = 103,
  kIdsCurrent = 104,
  kIdsLowLevelBenchmark = 105,
  kIdsFileBenchmark = 106,
  kIdsEraser = 107,
  kIdsSectorViewer = 108,
  kIdsReadError = 109,
  kIdsErrorScan = 110,
  kIdsStart = 111,
  kIdsStop = 112,
  kIdsPass = 113,
  kIdsWriteErrors = 114,
  kIdsReadErrors = 115,
  kIdsVerifyErrors = 116,
  kIdsElapsedTime = 117,
  kIdsAverageWriteSpeed = 118,
  kIdsAverageReadSpeed = 119,
  kIdsWriteTest = 120,
  kIdsReadTest = 121,
  kIdsInfo = 122,
  kIdsRootHub = 123,
  kIdsPort = 124,
  kIdsPorts = 126,
  kIdsUsbVersion = 127,
  kIdsProduct = 128,
  kIdsUnknown = 129,
  kIdsManufacturer = 130,
  kIdsSerialNumber = 131,
  kIdsVendorId = 136,
  kIdsProductId = 137,
  kIdsDeviceId = 138,
  kIdsOverCurrent = 139,
  kIdsOverCurrentGlobal = 141,
  kIdsOverCurrentIndividual = 142,
  kIdsOverCurrentNone = 143,
  kIdsFileRecovery = 144,
  kIdsFileColumn = 145,
  kIdsLengthColumn = 149,
  kIdsNoFilesSelected = 152,
  kIdsAllFormats = 153,
  kIdsEraseDone = 154,
  kIdsAppTitle = 155,
  kIdsBackupRestore = 158,
  kIdsSourceTooLarge = 159,
  kIdsNoMedia = 162,
  // Messages of this program beyond the original table.
  kIdsIoError = 200,
  kIdsVolumeInUse = 201,
  kIdsEraseFailed = 202,
  kIdsFormatUnavailable = 203,
  kIdsNoFatVolume = 204,
  kIdsFatDamaged = 205,
  kIdsTargetOnCard = 206,
};

// Adds the table to the process's strings; safe to call more than once.
void RegisterPelloriaStrings();

}  // namespace pelloria
