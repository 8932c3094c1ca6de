/*
 * Records where the first matching IN and OUT pipes of a transfer type sit in a stored pipe list.
 * SetPipes supplies the list, and SelectPipes scans it per direction and keeps sizes, names and
 * per-type positions. A position is an index into that list, so PipeAt can turn it back into a
 * record.
 */
#include "zamble/test/pipe_selection.h"

#include "platform/usb/usb_device_name.h"

namespace zamble {

// Replaces the list only; sizes, names and positions still describe the old one until SelectPipes
// runs again.
void PipeSelection::SetPipes(std::vector<PipeRecord> pipes) {
  pipes_ = std::move(pipes);
}

void PipeSelection::SelectPipes(uint32_t transferType) {
  inPacketSize_ = kDefaultSelectedPacketSize;
  outPacketSize_ = kDefaultSelectedPacketSize;
  // The mask keeps the index inside the four-entry position arrays.
  const size_t type = transferType & 3;
  inPosition_[type] = -1;
  outPosition_[type] = -1;
  // Returns where the search stopped: the position found, or the pipe count.
  auto search = [this, transferType](uint32_t direction, uint32_t& size, int& position) {
    int i = 0;
    for (; i < PipeCount(); ++i) {
      const PipeRecord& p = pipes_[static_cast<size_t>(i)];
      if (p.transferType == transferType && p.direction == direction) {
        size = p.maxPacketSize;
        position = i;
        break;
      }
    }
    return i;
  };
  inPipeName_.clear();
  outPipeName_.clear();
  if (readFlag_) inPipeName_ = plat::usb::PipeName(search(1, inPacketSize_, inPosition_[type]));
  if (writeFlag_) {
    outPipeName_ = plat::usb::PipeName(search(0, outPacketSize_, outPosition_[type]));
  }
}

int PipeSelection::InPosition(uint32_t transferType) const {
  return transferType < 4 ? inPosition_[transferType] : -1;
}

int PipeSelection::OutPosition(uint32_t transferType) const {
  return transferType < 4 ? outPosition_[transferType] : -1;
}

const PipeRecord* PipeSelection::PipeAt(int position) const {
  if (position < 0 || position >= PipeCount()) return nullptr;
  return &pipes_[static_cast<size_t>(position)];
}

}  // namespace zamble
