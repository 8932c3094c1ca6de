// The device side of the USB mass-storage bulk-only transport around a SCSI
// command set: a command block wrapper (CBW, 31 bytes) on bulk OUT, the data
// stage, then the command status wrapper (CSW, 13 bytes) on bulk IN.
//
// The SCSI layer of the rig answers a CHECK CONDITION with its sense at once
// (autosense, as a pass-through on Windows delivers it). Over this transport
// the host learns only "command failed" from the CSW and asks with REQUEST
// SENSE, so the sense of a failed command is kept for the unit and given to
// the REQUEST SENSE that follows.
//
// A wrapper that is not valid (another length or signature, a command
// length outside 1..16) halts both bulk endpoints until the host resets the
// transport (the class's bulk-only reset) and then clears the halts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/device/volume.h"
#include "sim/usbip/exported_device.h"

namespace sim::usbip {

class BulkOnlyTransport {
 public:
  static constexpr uint8_t kBulkIn = 0x81;
  static constexpr uint8_t kBulkOut = 0x02;
  static constexpr uint32_t kCbwSize = 31;
  static constexpr uint32_t kCswSize = 13;
  static constexpr uint32_t kCbwSignature = 0x43425355;  // "USBC"
  static constexpr uint32_t kCswSignature = 0x53425355;  // "USBS"
  static constexpr uint8_t kCswPassed = 0;
  static constexpr uint8_t kCswFailed = 1;
  static constexpr uint8_t kCswPhaseError = 2;

  // Runs one SCSI command on the device; false when the device is gone.
  using Execute = std::function<bool(const plat::dev::ScsiCommand&, plat::dev::ScsiReply&)>;
  explicit BulkOnlyTransport(Execute execute) : execute_(std::move(execute)) {}

  // A URB on bulk OUT or bulk IN.
  UrbResult Out(const uint8_t* data, uint32_t length);
  UrbResult In(uint32_t length);

  // The class's bulk-only mass storage reset: the next thing is a CBW.
  void Reset();
  // CLEAR_FEATURE(ENDPOINT_HALT); an invalid CBW keeps both halted until a Reset.
  void ClearHalt(uint8_t endpoint);
  void Halt(uint8_t endpoint);
  bool Halted(uint8_t endpoint) const;
  // SET_CONFIGURATION: everything starts over.
  void StartOver();

  // Data or a status waits for the host's bulk IN reads.
  bool HasReply() const { return phase_ == Phase::kDataIn || phase_ == Phase::kStatus; }

  // CBWs that were not valid, for tests.
  uint32_t BadCommandBlocks() const { return badCommandBlocks_; }

 private:
  enum class Phase { kCommand, kDataOut, kDataIn, kStatus };
  void RunCommand();
  void EnterStatus(uint8_t status, uint32_t residue);

  Execute execute_;
  Phase phase_ = Phase::kCommand;
  bool haltIn_ = false;
  bool haltOut_ = false;
  bool needsReset_ = false;
  uint32_t tag_ = 0;
  uint32_t expected_ = 0;
  bool dataIn_ = false;
  uint8_t lun_ = 0;
  std::array<uint8_t, 16> cdb_{};
  uint8_t cdbLength_ = 0;
  std::vector<uint8_t> data_;  // data stage: OUT gathered, IN to be sent
  uint32_t sent_ = 0;          // of data_, in the IN stage
  std::array<uint8_t, kCswSize> csw_{};
  std::map<uint8_t, std::vector<uint8_t>> sense_;  // by unit: the last failed command's sense
  uint32_t badCommandBlocks_ = 0;
  bool gone_ = false;
};

}  // namespace sim::usbip
