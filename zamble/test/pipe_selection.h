// The pipes of the device under test and the IN and OUT pipe the device test
// dialog has chosen for one transfer type (its SelectPipes): the packet sizes,
// the positions per transfer type and the "PIPE%02d" names of the choice.
// The dialog fills it from the bus tree's pipe records when it opens; the
// transfer tests select the bulk and interrupt pipes through it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zamble/usb/pipe_record.h"

namespace zamble {

inline constexpr uint32_t kDefaultSelectedPacketSize = 256;

class PipeSelection {
 public:
  // The device's pipes in the order of its node connection information.
  void SetPipes(std::vector<PipeRecord> pipes);
  const std::vector<PipeRecord>& Pipes() const { return pipes_; }
  int PipeCount() const { return static_cast<int>(pipes_.size()); }

  // The read and write flags: with a flag clear SelectPipes leaves that
  // direction unchosen and its pipe name empty.
  void SetReadWriteFlags(bool read, bool write) {
    readFlag_ = read;
    writeFlag_ = write;
  }
  bool ReadFlag() const { return readFlag_; }
  bool WriteFlag() const { return writeFlag_; }

  // Both packet sizes become 256 and the positions of `transferType` -1;
  // then (with the read flag) the first IN pipe of the type gives the IN
  // packet size and position, and the IN pipe name becomes "PIPE%02d" of the
  // position where the search stopped (the pipe count when none was found);
  // the same for OUT with the write flag. Positions of other types stay.
  void SelectPipes(uint32_t transferType);

  uint32_t InPacketSize() const { return inPacketSize_; }
  uint32_t OutPacketSize() const { return outPacketSize_; }
  // Position of the chosen pipe of the type 0..3, or -1.
  int InPosition(uint32_t transferType) const;
  int OutPosition(uint32_t transferType) const;
  // The record at a position, or null.
  const PipeRecord* PipeAt(int position) const;
  const std::string& InPipeName() const { return inPipeName_; }
  const std::string& OutPipeName() const { return outPipeName_; }

 private:
  std::vector<PipeRecord> pipes_;
  bool readFlag_ = false;
  bool writeFlag_ = false;
  uint32_t inPacketSize_ = kDefaultSelectedPacketSize;
  uint32_t outPacketSize_ = kDefaultSelectedPacketSize;
  std::array<int, 4> inPosition_{-1, -1, -1, -1};
  std::array<int, 4> outPosition_{-1, -1, -1, -1};
  std::string inPipeName_;
  std::string outPipeName_;
};

}  // namespace zamble
