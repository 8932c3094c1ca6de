#include "trellon/station/files/model_names.h"

#include <iterator>

#include "platform/base/format.h"
#include "trellon/device/controller_values.h"

namespace trellon {
namespace {

struct KnownModel {
  uint16_t word;
  const char* numbers[2];  // the second may be null
};

// The QX7120 is known by one number, the others by two (the number of its
// second package as well).
constexpr KnownModel kKnownModels[] = {
    {controller::kQX7120, {"7120", nullptr}},
    {controller::kQX7130, {"7130", "7131"}},
    {controller::kQX7140, {"7140", "7141"}},
    {controller::kQX7150, {"7150", "7151"}},
};

// A revision code from `codes` by index; empty past the table.
std::string pick(const char* const* codes, size_t count, int index) {
  if (index < 0 || static_cast<size_t>(index) >= count) return std::string();
  return codes[index];
}

}  // namespace

bool IsModelName(const DriveIdentity& record, const std::string& name) {
  const std::string number = name.substr(0, 4);
  for (const KnownModel& m : kKnownModels) {
    for (const char* n : m.numbers) {
      if (n && number == n) return record.modelWord == m.word;
    }
  }
  return false;
}

std::string CModelNameBuilder::BuildModelName(uint16_t modelWord, int selector,
                                              int revision) const {
  static constexpr const char* k7120[] = {"AA", "AB", "AC", "BA", "BB", "BC"};
  static constexpr const char* k7130[] = {"AA", "AB", "BA", "BB"};
  static constexpr const char* k7140[] = {"AA", "AB", "AC", "BA", "BB", "CA", "CAS"};
  static constexpr const char* k7150[] = {"AA", "AB", "BA", "BB"};
  switch (modelWord) {
    case controller::kQX7120:  // by revision
      return "7120" + pick(k7120, std::size(k7120), revision);
    case controller::kQX7130:
      return "7130" + pick(k7130, std::size(k7130), revision);
    case controller::kQX7140:  // by selector 1 to 7; revision 0 only
      return "7140" + (revision == 0 ? pick(k7140, std::size(k7140), selector - 1) : "");
    case controller::kQX7150:  // by selector 1 to 4; revision 0 only
      return "7150" + (revision == 0 ? pick(k7150, std::size(k7150), selector - 1) : "");
    case controller::kQX7170:
      return "7170AA";
    default:
      return plat::Format("%02X%02X", modelWord & 0xFF, modelWord >> 8);
  }
}

}  // namespace trellon
