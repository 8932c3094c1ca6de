// The emulated flash controller: plugs into a mass-storage device of the
// rig and answers the family's vendor commands (opcode 0x06 with its
// sub-functions, 0x0D security status, 0x0E password block) and the
// INQUIRY with the controller tag; everything else goes to the standard
// command set. It keeps its flash, pages, password and firmware copies in
// the device's state folder.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/flashctl/controller_layout.h"
#include "sim/flashctl/controller_pages.h"
#include "sim/flashctl/flash_array.h"
#include "sim/flashctl/flash_faults.h"
#include "sim/flashctl/flash_profile.h"
#include "sim/flashctl/isp_engine.h"
#include "sim/storage/device_emulation.h"
#include "sim/storage/sparse_image.h"

namespace sim::flashctl {

class FlashController : public DeviceEmulation {
 public:
  // Delay of the re-enumeration after the code restarts (ISP switch).
  static constexpr uint32_t kRestartReplugMs = 1500;
  // How long the security state reads unsettled after a password change.
  static constexpr uint64_t kSettleMs = 100;

  FlashController(FlashProfile profile, std::string serial, FlashFaults faults = {});
  ~FlashController() override;

  bool OnAttach(EmulatedDeviceContext& context, std::string* error) override;
  bool HandleCommand(EmulatedDeviceContext& context, const plat::dev::ScsiCommand& command,
                     plat::dev::ScsiReply& reply) override;
  void OnPlug(EmulatedDeviceContext& context) override;
  void OnUnplug(EmulatedDeviceContext& context) override;
  void Flush(EmulatedDeviceContext& context) override;

  // Control and inspection, for tests and the rig's control calls. The
  // faults apply from the next command on.
  void SetFaults(const FlashFaults& faults);
  FlashFaults Faults() const;
  const FlashProfile& Profile() const { return profile_; }
  std::vector<uint8_t> StoredInfo() const;
  Layout CurrentLayout() const;
  bool PasswordSet() const;
  bool LedFlashing() const;
  IspEngine::State IspState() const;
  uint32_t FactoryBadBlocks() const;
  bool FirmwareProgrammed() const;

 private:
  using Command = plat::dev::ScsiCommand;
  using Reply = plat::dev::ScsiReply;

  void Vendor(EmulatedDeviceContext& ctx, const Command& c, Reply& r);
  void ReadNamedPage(const Command& c, Reply& r);
  void WriteInfo(EmulatedDeviceContext& ctx, const Command& c, Reply& r);
  void RawSectors(EmulatedDeviceContext& ctx, const Command& c, Reply& r);
  void ReadPhysical(const Command& c, Reply& r);
  void WritePhysical(const Command& c, Reply& r);
  void EraseBlock(const Command& c, Reply& r);
  void EraseZone(const Command& c, Reply& r);
  void Preformat(EmulatedDeviceContext& ctx, const Command& c, Reply& r);
  void Led(const Command& c, Reply& r);
  void Isp(EmulatedDeviceContext& ctx, const Command& c, Reply& r);
  void Security(EmulatedDeviceContext& ctx, const Command& c, Reply& r);
  void Password(EmulatedDeviceContext& ctx, const Command& c, Reply& r);
  void Inquiry(EmulatedDeviceContext& ctx, const Command& c, Reply& r);

  // The identity and units of the next plug, from the stored block and the
  // pending layout.
  void Refresh(EmulatedDeviceContext& ctx);
  void BuildFactoryFlash();
  void RebuildSystemBlocks();
  // A physical page as the controller reads it (system blocks synthesised).
  void PageContent(uint32_t zone, uint32_t block, uint32_t page, uint8_t* out) const;
  bool IsSystemBlock(uint32_t zone, uint32_t block, int* which) const;
  bool DecodePhysical(const uint8_t* cdb, uint32_t* zone, uint32_t* block, uint32_t* page) const;
  bool LoadState(const std::string& folder, std::string* error);
  bool SaveState(const std::string& folder, std::string* error);
  void SaveFirmwareCopies(const std::string& folder);
  uint8_t SecurityState() const;

  mutable std::mutex m_;
  FlashProfile profile_;
  std::string serial_;
  FlashFaults faults_;
  FlashArray flash_;
  IspEngine isp_;
  std::string folder_;

  uint8_t storedInfo_[kInfoSize] = {};  // written by 06 06 01; the next plug's block
  uint8_t activeInfo_[kInfoSize] = {};  // the block of the current enumeration
  Layout layout_;                       // what the RD page states now
  Layout pendingLayout_;                // what the next plug runs with
  std::vector<LunPlan> pendingPlan_;
  std::vector<LunPlan> activePlan_;
  // System blocks (bad-block table, reserve) in place; a write or erase
  // there spoils them until the next preformat.
  bool systemValid_[2] = {true, true};

  bool passwordSet_ = false;
  uint8_t password_[4] = {};
  bool passwordSetThisPlug_ = false;
  uint64_t settleUntilMs_ = 0;
  bool led_ = false;
  uint8_t preformatStatus_ = 0;
  bool firmwareProgrammed_ = false;
  int lockApplied_ = -1;
  bool infoWritten_ = false;  // an INFO write since the last plug  // lock switch state given to
                              // the units; -1 unknown
  std::unique_ptr<SparseImage> hidden_;
  uint64_t hiddenBytes_ = 0;
};

}  // namespace sim::flashctl
