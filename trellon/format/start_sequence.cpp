// CSlotDevice's start sequence: what a slot's test job runs for one drive,
// from its parameters to the pass marking, with the password cycle for
// drives in the password mode and the fingerprint-sensor probe.
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/dynamic_library.h"
#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/base/sync.h"
#include "platform/base/trace.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/fingerprint_sensor.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/fat_layout.h"
#include "trellon/format/format_messages.h"

namespace trellon {

using namespace controller;
namespace {

// The password flow repeats the checks from the first ready loop while the
// security state cannot be read; it gives up after this many rounds.
constexpr int kMaxPasswordRounds = 3;

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

void CSlotDevice::RunStart(plat::CriticalSection* lock) {
  Start(lock);
}

int CSlotDevice::ProbeFingerprintSensor(uint8_t type, std::string* text) {
  (void)type;
  // The caller's handle keeps the library, and the sensor state it holds,
  // loaded from the presence test to "leave_fingerChip".
  plat::DynamicLibrary library;
  if (!library.Open(m_FingerprintLibrary)) {
    if (text != nullptr) *text = "fingerChip not loaded";
    return 1;
  }
  using Leave = int (*)();
  auto leave = reinterpret_cast<Leave>(library.Symbol("leave_fingerChip"));
  if (leave == nullptr) {
    if (text != nullptr) *text = "leave_fingerChip missing";
    return 1;
  }
  // One slot at a time talks to the library, from its presence test to its
  // leave call; a failed presence test leaves the library too, so the next
  // slot finds it in its start state.
  plat::ScopedLock sensorLock(SensorLibraryLock());
  std::string buffer;
  FingerprintSensorTest sensor(m_FingerprintLibrary);
  if (sensor.RunFingerprintSensorTest(&buffer) != 0) {
    leave();
    if (text != nullptr) *text = buffer;
    return 1;
  }
  if (sensor.EvaluateSensorImage(&buffer) != 0) {
    leave();
    if (text != nullptr) *text = buffer;
    return 1;
  }
  if (text != nullptr) *text = buffer;
  return leave();
}

int CSlotDevice::ComputeUnitExpectedSize() {
  // A unit that is not the controller's flash disk lies on the same flash:
  // the flash's whole logical size bounds what it may report.
  const uint32_t total = ident.totalSectors;
  X_Size = 0;
  int r = ident.deviceType == 19 ? GetIdCapacity(m_SlotIndex, 1) : GetDeviceInfo(m_SlotIndex, 1);
  ident.totalSectors = total;
  if (r != 0) return -1;
  if (X_Size == 0) ComputeXSize(ident.flashId.chipMB);
  if (X_Size == 0) {
    m_MessageText = LetterMessage(msg::kReadCapacityError, ": the expected size is unknown!\r\n");
    SetError(msg::kReadCapacityError, m_MessageText);
    return -1;
  }
  return 0;
}

bool CSlotDevice::ClusterSizeFitsTheDrive() {
  // The check of the volume demands the configured cluster size; a size no
  // FAT volume of this drive can have refuses the parameter file before the
  // drive is touched.
  const uint8_t wanted = m_Params.expectedClusterSize;
  if (wanted == 0 || ident.totalSectors == 0) return true;
  FatLayoutRequest request;
  request.size = ident.totalSectors;
  request.withMbr = m_Params.mbr != 0;
  request.modeInG0 = IsModeInGroups(ident.configuredMode, kG0);
  request.modeInG1to5 = IsModeInGroups(ident.configuredMode, 62);
  request.fileSystem1 = m_Params.fileSystem1;
  request.clusterPreset = wanted;
  FatLayout layout;
  bool fits = PlanFatLayout(request, &layout);
  // Outside mode group 0 a FAT12/16 volume neither takes nor checks it.
  if (fits && (layout.sectorsPerCluster == wanted || (layout.fatBits != 32 && !request.modeInG0))) {
    return true;
  }
  m_MessageText = plat::Format(
      "%c: Parameter file: [Configuration] \"Cluster Size\" of %u sectors fits no FAT volume of "
      "this drive (%u sectors)!\r\n",
      Letter(), static_cast<unsigned>(wanted), static_cast<unsigned>(ident.totalSectors));
  SetError(msg::kIncorrectClusterSize, m_MessageText);
  return false;
}

void CSlotDevice::Start(plat::CriticalSection* lock) {
  if (HasError()) return;
  plat::Trace("Enter Start\r\n");
  LoadParameters();
  if (m_ParamFileMissing) {
    m_MessageText = plat::LoadString(msg::kLoadFilesInAdvance);
    SetError(msg::kLoadFilesInAdvance, m_MessageText);
    return;
  }
  m_Report->enabled = m_Params.makeReport;
  if (m_QcFlag == 0 && !ClusterSizeFitsTheDrive()) return;
  bool keepPrefix = (IsModel(W08) && FwAtLeast(1, 2)) || IsModel(W09) || IsModel(W13) ||
                    IsModel(W14) || IsModel(W16) || IsModel(W15) || IsModel(W17);
  if (!keepPrefix) {
    m_SerialPrefixLength = 0;
    m_SerialPrefix[0] = 0;
  }
  devHandle = OpenVolumeHandle(Letter());
  auto failWith = [&](int message, const char* suffix) {
    SetError(message, plat::LoadString(message) + suffix);
    CloseVolumeHandle(&devHandle);
  };
  uint8_t sense[18] = {};
  int sent = 0;
  auto readyLoop = [&](int limit, uint32_t pauseMs, bool firstLoop) {
    if (!firstLoop) sent = 0;
    int status;
    do {
      std::memset(sense, 0, sizeof sense);
      status = TestUnitReady(Letter(), sense);
      ++sent;
      if (status != 0) plat::Sleep(pauseMs);
    } while (((firstLoop && status != 0) || sense[2] != 0 || sense[12] != 0) && sent < limit);
  };
  const bool flashLun = ident.flashLun != 0;
  int rounds = 0;
  bool fromStep7 = true;
  for (;;) {
    if (fromStep7) {
      readyLoop(flashLun ? 300 : 50, 10, true);
      if (sense[2] == 2) return failWith(msg::kNoMedium, "\r\n");
      if (sense[2] == 6) return failWith(msg::kDeviceNotReady, "\r\n");
      const uint8_t y = m_Firmware[3], mo = m_Firmware[4], d = m_Firmware[5];
      if (y > 8 || (y == 8 && (mo > 3 || (mo == 3 && d > 31)))) {
        return failWith(msg::kApplicationUpdate, "\r\n");
      }
      if (CheckUsb20Port() == 0) {
        CloseVolumeHandle(&devHandle);
        return;
      }
      if (ident.idPage[455] == 1 && !flashLun) return failWith(msg::kHardwareError, "!\r\n");
      if (flashLun) {
        CheckFlashTypeAndCount();
        if (HasError()) {
          CloseVolumeHandle(&devHandle);
          return;
        }
      } else if (ComputeUnitExpectedSize() != 0) {
        CloseVolumeHandle(&devHandle);
        return;
      }
      uint8_t reply[18];
      if (RequestSense(Letter(), reply) != 0) return failWith(msg::kRequestSenseError, "!\r\n");
      uint8_t capacity[8] = {};
      ReadCapacity(Letter(), capacity);
      if (ReadCapacity(Letter(), capacity) != 0) return failWith(msg::kReadCapacityError, "!\r\n");
      uint32_t last = Be32(capacity);
      uint32_t count = last != 0 ? last + 1 : 0;
      if (count > X_Size) return failWith(msg::kReadCapacityError, "");
      m_SectorCount = count;
      m_PasswordState = 0;
      if (m_QcFlag) ReadNamedPage(Letter(), "INFO", ident.infoPage);
      plat::Trace("\tstart production thread\r\n");
    }
    fromStep7 = true;
    readyLoop(flashLun ? 2000 : 50, 10, false);
    const bool passwordMode = flashLun && ident.deviceMode == 8;
    if (m_PasswordState == 1 && passwordMode) {
      TogglePassword(0, &m_PasswordState);
      if (m_PasswordState == 1) return failWith(msg::kDisablePasswordFailed, "!\r\n");
      if (m_PasswordState == 2) readyLoop(flashLun ? 2000 : 50, 20, false);
    }
    if (m_QcFlag == 0) {
      RunProductionChecks(lock);
    } else {
      RunQcChecks(lock);
    }
    if (m_QcFlag) m_SlotText = ident.usbSerial;
    if (HasError()) {
      CloseVolumeHandle(&devHandle);
      return;
    }
    if (m_PasswordState == 0 && passwordMode) {
      m_Error = kNoResult;
      uint8_t status[512] = {};
      if (GetSecurityStatus(Letter(), 0, 0, status) != 0) {
        plat::Trace("514: Get disk status failed\r\n");
        if (++rounds >= kMaxPasswordRounds) {
          return failWith(msg::kSetPasswordFailed, "!\r\n");
        }
        continue;
      }
      if (status[0] == kSecurityPasswordFound) {
        m_PasswordState = -1;
        plat::Trace("520: password already set\r\n");
      }
      LockVolume(devHandle);
      DismountVolume(devHandle);
      TogglePassword(0, &m_PasswordState);
      if (m_PasswordState == 1) {
        UnlockVolume(devHandle);
        CloseVolumeHandle(&devHandle);
        plat::Sleep(1500);
        devHandle = OpenVolumeHandle(Letter());
        uint8_t reply[18];
        RequestSense(Letter(), reply);
        plat::Sleep(500);
        fromStep7 = false;
        continue;
      }
      if (m_PasswordState == 0) {
        return failWith(msg::kSetPasswordFailed, "!\r\n");
      }
    }
    break;
  }
  if (m_PasswordState == 2 && flashLun && ident.deviceMode == 8) {
    TogglePassword(0, &m_PasswordState);
    if (m_PasswordState != 3) return failWith(msg::kDisablePasswordFailed, "!\r\n");
  }
  if (m_QcFlag) m_SlotText = ident.usbSerial;
  if (m_QcFlag == 0 && g_SlotStatusTable().stationPreformat) {
    bool late = IsModel(W09) || IsModel(W13) || IsModel(W14) || IsModel(W16) || IsModel(W15) ||
                IsModel(W17);
    if (late && (ident.deviceMode == 3 || ident.deviceMode == 255)) SendVendor30(Letter());
    plat::Sleep(5000);
  }
  if (ident.rdPage[14] == 0xFD && ident.rdPage[15] != 0xFF) {
    std::string text;
    if (ProbeFingerprintSensor(ident.rdPage[15], &text) != 0) {
      SetError(msg::kTestSensorError, plat::LoadString(msg::kTestSensorError) + ":" +
                                          plat::Format("%s\r\n", text.c_str()));
    }
  }
  CloseVolumeHandle(&devHandle);
  if (m_Error == kNoResult) m_Error = 0;
}

}  // namespace trellon
