// Fuzzes the station's parameter file and the target-capacity plan. Input: 48
// bytes of drive description (the model's index, the flash maker and count,
// eight firmware bytes, the first 36 bytes of the drive's page), then the
// parameter file's text. The file is loaded as a slot loads it, and the
// capacity plan runs on the drive with the file's target; neither may fail
// in any other way than with its error code.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/clock.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_context.h"

namespace {

constexpr size_t kDriveBytes = 48;

const uint16_t kModels[] = {
    trellon::controller::W01, trellon::controller::W05, trellon::controller::W07,
    trellon::controller::W08, trellon::controller::W09, trellon::controller::W13,
    trellon::controller::W14, trellon::controller::W15, trellon::controller::W16,
    trellon::controller::W17, trellon::controller::W18, 0};

// A folder of its own for the files, removed when the fuzzer exits.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "parameter_fuzz_XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) std::abort();
    path_ = made;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const std::string& Folder() {
  static const ScratchFolder folder;
  return folder.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kDriveBytes) return 0;
  static plat::ScopedFakeClock* clock = new plat::ScopedFakeClock();
  (void)clock;
  const std::string ini = Folder() + "/slot.ini";
  const std::string station = Folder() + "/PC1.txt";
  {
    std::ofstream out(ini, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + kDriveBytes),
              static_cast<std::streamsize>(size - kDriveBytes));
  }
  std::filesystem::remove(station);
  trellon::SetStationFilePath(station);

  trellon::CSlotDevice dev;
  dev.ident.modelWord = kModels[data[0] % std::size(kModels)];
  dev.ident.flashId.maker = data[1];
  dev.m_FlashCount = data[2] % 4;
  std::memcpy(dev.m_Firmware, data + 3, 8);
  std::memcpy(dev.ident.rdPage, data + 11, 36);
  dev.ident.totalSectors = static_cast<uint32_t>(data[47]) << 16;
  dev.m_ParamPath = ini;
  dev.LoadParameters();

  uint16_t first = 0, second = 0;
  uint32_t reduction = 0;
  int result = dev.PlanTargetCapacity(0, &first, &second, &reduction);
  if (result != 0 && result != -1) std::abort();
  if (result == -1 && dev.m_Error == 0) std::abort();  // a refusal says why
  trellon::SetStationFilePath("");
  return 0;
}
