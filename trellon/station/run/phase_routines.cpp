// The phases before the test: erase, the three firmware-download steps,
// the checks of the burner and firmware files and of the parameter file
// and source folders, and the waits for drives that come back.
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/device/backend.h"
#include "platform/device/host_file.h"
#include "trellon/device/isp_image_header.h"
#include "trellon/device/parameter_check.h"
#include "trellon/device/station_context.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/run/station_core.h"

namespace trellon {
namespace {

// kNoResult marks a drive without an outcome so far, so it goes on like one at 0; any other code
// is a failure.
bool noErrorYet(int32_t code) {
  return code == 0 || code == kNoResult;
}

// Bit 0 is drive A. The range test comes first, so an index that is no letter counts as absent and
// never shifts past the mask.
bool letterPresent(uint8_t index) {
  return index < 26 && ((plat::dev::GetLogicalDrives() >> index) & 1u);
}

// The file exists and is a whole image as its header describes it.
bool isIspImage(const std::string& path) {
  if (path.empty()) return false;
  FILE* f = std::fopen(plat::HostPath(path).c_str(), "rb");
  if (!f) return false;
  // One byte more than the largest image, so a longer file shows as one.
  std::vector<uint8_t> bytes(131072 + 1);
  size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // A full buffer means the file is too long: 131072 bytes pass this test, 131073 or more do not.
  return n < bytes.size() && IsIspImageComplete(bytes.data(), n);
}

}  // namespace

// Every flash ID is read into its record before the first job is queued, as the erase depends on
// the maker. The filter below looks at the record's error, while ScheduleIspJobs and
// SwitchDrivesIspMode look at the result table.
void CStationCore::RunErasePhase() {
  if (m_View) m_View->ResetSlotDisplays();
  m_Pool.Create(static_cast<unsigned>(m_DriveCount), nullptr);
  for (int i = 0; i < m_DriveCount; ++i) {
    DriveRecord& r = vd()[i];
    uint8_t reply[512] = {};
    m_Scanner->ReadFlashId(i, reply);
    // The erase samples the blocks only for the makers it knows.
    r.head.flashId.maker = reply[0];
    for (int b = 0; b < 4; ++b) r.head.flashId.readId[b] = reply[1 + b];
    showPhaseSlot(i, PhaseForm::kErase);
  }
  plat::Trace("begin erase schedule\r\n");
  std::string letters;
  for (int i = 0; i < m_DriveCount; ++i) {
    DriveRecord& r = vd()[i];
    if (!noErrorYet(r.error)) {
      plat::Trace("device %d error=%d\r\n", i, r.error);
      continue;
    }
    addLetters(r, &letters);
    queueJob(kJobErase, i);
  }
  MakeSlotSummary(letters);
  totalSlotsCheck();
  WaitForPoolWithMessages();
}

// Creates no pool, unlike the other phases, so one must already exist when it is called. The
// return value is always 0; the outcomes are in the result table.
int CStationCore::ScheduleIspJobs() {
  plat::Trace("begin ISP scheduler\r\n");
  const SlotStatusTable& t = g_SlotStatusTable();
  std::string letters;
  for (int i = 0; i < m_DriveCount; ++i) {
    if (!noErrorYet(t.results[i])) continue;
    addLetters(vd()[i], &letters);
    queueJob(kJobIsp, i);
  }
  MakeSlotSummary(letters);
  WaitForPoolWithMessages();
  return 0;
}

// Handles the drives one by one, with a fresh pool of one worker and a wait for each, so no two
// drives change over at once. Failed drives are queued too, and a quit request ends the loop
// between two drives.
int CStationCore::JumpDrivesToIsp() {
  plat::Trace("Jump ISP\r\n");
  std::string letters;
  for (int i = 0; i < m_DriveCount && !m_QuitRequested; ++i) {
    m_Pool.Create(1, nullptr);
    addLetters(vd()[i], &letters);
    queueJob(kJobJumpToIsp, i);
    MakeSlotSummary(letters);
    WaitForPoolWithMessages();
    plat::Sleep(500);
    const uint8_t letter = vd()[i].head.letter;
    // Gives the letter up to three more seconds to come back, so about 3.5 s with the pause above.
    // A letter outside A to Z takes the full time.
    for (int look = 1; look < 4 && !letterPresent(letter); ++look) plat::Sleep(1000);
  }
  return 0;
}

// One drive at a time like JumpDrivesToIsp, but a drive with an error is passed over and nothing
// looks for its letter: the pauses of 1.2 s in all are its time to come back.
int CStationCore::SwitchDrivesIspMode() {
  plat::Trace("Switch ISP mode\r\n");
  const SlotStatusTable& t = g_SlotStatusTable();
  std::string letters;
  for (int i = 0; i < m_DriveCount && !m_QuitRequested; ++i) {
    if (!noErrorYet(t.results[i])) continue;
    m_Pool.Create(1, nullptr);
    addLetters(vd()[i], &letters);
    queueJob(kJobSwitchBootRom, i);
    MakeSlotSummary(letters);
    WaitForPoolWithMessages();
    plat::Sleep(500);
    plat::Sleep(700);
  }
  return 0;
}

// A missing key gives an empty path, which isIspImage refuses, so both files must be named and
// whole.
bool CStationCore::CheckIspFiles() {
  for (const char* key : {"Burner File", "Firmware Name"}) {
    if (!isIspImage(paramText("Firmware", key, "", 4096))) return false;
  }
  return true;
}

// The order matters: the values and the folder keys are read from the parameter file, so that file
// must be found first. The operator has already seen a message whenever false comes back.
bool CStationCore::CheckParameterAndSourceFolders() {
  auto opens = [](const std::string& path) {
    // A folder opens for reading on this host, but it holds no parameters:
    // an empty parameter-file box leaves the path at the root folder.
    std::error_code ec;
    if (std::filesystem::is_directory(plat::HostPath(path), ec)) return false;
    FILE* f = std::fopen(plat::HostPath(path).c_str(), "r");
    if (f) std::fclose(f);
    return f != nullptr;
  };
  if (!opens(parameterFile())) {
    bool found = false;
    // Second try with the selected name under m_ParamRoot. SetParameterFile changes the scanner's
    // path for good, so later reads use this file too.
    if (!m_ComboSelection.empty()) {
      m_Scanner->SetParameterFile(m_ParamRoot + "\\" + m_ComboSelection);
      found = opens(parameterFile());
    }
    if (!found) {
      plat::Trace("Parameter file not found!\r\n");
      plat::MessageBox(plat::LoadString(sid::kParameterFileNotFound));
      return false;
    }
  }
  // Values the drives cannot take refuse the file before any drive is touched.
  const std::string refused = CheckParameterValues(parameterFile(), m_QC != 0);
  if (!refused.empty()) {
    plat::Trace("%s\r\n", refused.c_str());
    plat::MessageBox(refused);
    return false;
  }
  std::string source = paramText("Misc", "Source Folder", "", 259);
  std::string privacy = paramText("Misc", "Privacy Folder", "", 259);
  if (privacy.empty()) privacy = paramText("Misc", "Source Folder 2", "", 259);
  // An empty folder is not in use and passes. With the error code passed in, a path that cannot be
  // examined counts as not found instead of throwing.
  for (const std::string& folder : {source, privacy}) {
    std::error_code ec;
    if (folder.empty() || std::filesystem::is_directory(plat::HostPath(folder), ec)) continue;
    plat::Trace("Source folder not found!\r\n");
    plat::MessageBox(plat::LoadString(sid::kSourceFolderNotFound));
    return false;
  }
  return true;
}

void CStationCore::WaitForDeviceArrivals(uint32_t totalMs, uint32_t sliceMs) {
  // Ends 10 s after the last arrival or after `totalMs`, whichever is first.
  if (m_View) m_View->WaitForArrivals(totalMs, totalMs, 10000);
  plat::Trace("...wait for devices....(%u)\r\n", sliceMs);
}

// n = 8 waits 8 * 100 + 2000 = 2800 ms, and n = 0 still waits 2 s.
void CStationCore::WaitBeforeFindDevice(int n) {
  plat::Trace("Wait %d before Find Device\r\n", n);
  if (m_View) m_View->PumpFor(static_cast<uint32_t>(n) * 100 + 2000);
  plat::Trace("Wait time out\r\n");
}

// 2500 ms in slices of 1000 gives rounds of 1000, 1000 and 500. A slice of 0 means one round of
// the whole time, which also keeps the loop from standing still.
void CStationCore::WaitWithRounds(uint32_t totalMs, uint32_t sliceMs) {
  for (uint32_t waited = 0; waited < totalMs; waited += sliceMs ? sliceMs : totalMs) {
    uint32_t slice = sliceMs && sliceMs < totalMs - waited ? sliceMs : totalMs - waited;
    if (m_View) m_View->PumpFor(slice);
    plat::Trace("wait for devices....\r\n");
  }
}

// Returns the last count, which may be below the expected one when the rounds run out, or above
// it. Each count that misses is followed by half a second, so 10 rounds take about 5 s plus the
// counting. With nothing expected it returns 0 without looking.
int CStationCore::WaitForDiskCount(int maxRounds) {
  const int expected = dCount & 0xFF;
  int found = 0;
  for (int rounds = 0; rounds < maxRounds && found < expected;) {
    found = m_Scanner->CountUsbDisks();
    ++rounds;
    if (found == expected) break;
    if (m_View) m_View->PumpFor(500);
  }
  return found;
}

void CStationCore::ReplugPrompt(uint32_t delayMs, const std::string& prefix) {
  if (!m_bStarted) return;
  if (m_View) m_View->PumpFor(delayMs);
  plat::MessageBox(prefix +
                   "Replug devices and make sure all drives shown, then click 'OK' to go on.");
}

}  // namespace trellon
