// Copies a folder tree from the station PC into a FAT volume without the
// operating system mounting it: the volume's FATs are held in a FatImage,
// directory entries (long names in UTF-16, 8.3 names in the OEM code page)
// and file data are written straight into free clusters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs/file_types.h"
#include "trellon/format/fat_directory_writer.h"
#include "trellon/format/fat_image.h"
#include "trellon/format/sector_io.h"

namespace trellon {

constexpr int kMsgReadSourceFailed = 271;  // "Read source file failed."
constexpr int kMsgCopySourceFailed = 272;  // "Copy source failed."
constexpr int kCopyFolderUnreadable = -1;  // a source folder cannot be listed

class FatContentCopier {
 public:
  FatContentCopier(SectorIo& io, FatImage& image);
  // Copies the contents of `source` (not the folder itself) into the
  // directory `dirCluster` (0: the FAT12/16 root region). 0, 271, 272, -1.
  int CopyFolder(const std::u16string& source, uint32_t dirCluster);
  // Why the copy stopped at a source name, naming the file; "" otherwise.
  const std::string& Problem() const { return problem_; }

 private:
  int CopyEntries(const std::u16string& source, uint32_t dirCluster, int depth);
  int CreateFolderEntry(const std::u16string& name, const plat::FindDataW& find,
                        FatDirectoryWriter& parent, uint32_t parentCluster,
                        uint32_t* folderCluster);
  int CopyFileToClusters(const std::u16string& path, const plat::FindDataW& find,
                         FatDirectoryWriter& dir);
  int WriteFileData(const std::u16string& path, uint64_t size, uint32_t* firstCluster);
  bool PlanEntries(const std::u16string& longName, const plat::FindDataW& find,
                   FatDirectoryWriter& dir, uint32_t firstCluster, uint32_t size,
                   std::vector<DirEntryBytes>* entries);

  SectorIo& io_;
  FatImage& image_;
  std::vector<uint8_t> run_;  // one write run of file data, 128 sectors
  std::string problem_;
};

// The whole copy onto the volume at `volumeStart`: loads the FAT image,
// copies `folder` (UTF-8 path) into the root, frees clusters an unfinished
// file left taken and writes the image back. 0, 271, 272 or -1; a volume
// that cannot be read or written back is 272. `problem` names the source
// file the copy stopped at, when a name cannot stand on the volume.
int CopySourceTree(SectorIo& io, uint32_t volumeStart, const std::string& folder,
                   std::string* problem = nullptr);

}  // namespace trellon
