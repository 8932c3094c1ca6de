// Model names of the controller family from model words. The family's
// model numbers are four digits; some parts carry a short revision code
// after them. Nothing in the station calls these.
#pragma once

#include <cstdint>
#include <string>

#include "trellon/device/drive_identity.h"

namespace trellon {

// True when the first four characters of `name` are one of the numbers of a
// known model and the record's model word is that model's.
bool IsModelName(const DriveIdentity& record, const std::string& name);

class CModelNameBuilder {
 public:
  virtual ~CModelNameBuilder() = default;
  // The model's number, and for some selector and revision values its
  // revision code; for an unknown word its two bytes in hexadecimal, low
  // byte first.
  std::string BuildModelName(uint16_t modelWord, int selector, int revision) const;
};

}  // namespace trellon
