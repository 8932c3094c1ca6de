// Windows-shaped space and volume calls for a drive root ("X:\") or any path
// on it. The file-system name is "FAT" for FAT12/16 and "FAT32" for FAT32.
#pragma once

#include <cstdint>

namespace plat {

bool GetDiskFreeSpace(const char* rootPath, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                      uint32_t* numberOfFreeClusters, uint32_t* totalNumberOfClusters);
bool GetDiskFreeSpaceEx(const char* directoryName, uint64_t* freeBytesAvailableToCaller,
                        uint64_t* totalNumberOfBytes, uint64_t* totalNumberOfFreeBytes);
// Sizes count characters with the terminating zero (UTF-8 bytes here);
// kErrorBadLength when a text does not fit.
bool GetVolumeInformation(const char* rootPath, char* volumeNameBuffer, uint32_t volumeNameSize,
                          uint32_t* volumeSerialNumber, uint32_t* maximumComponentLength,
                          uint32_t* fileSystemFlags, char* fileSystemNameBuffer,
                          uint32_t fileSystemNameSize);

}  // namespace plat
