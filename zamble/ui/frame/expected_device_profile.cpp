/*
 * Overlays the profile's expected descriptor values on the defaults, one field at a time.
 */
#include "zamble/ui/frame/expected_device_profile.h"

#include "zamble/ui/frame/view_options_profile.h"

namespace {

template <typename Field>
void ReadField(const plat::reg::AppProfile& profile, const char* entry, int limit, Field& field) {
  // The field's present value is the fallback, so an absent entry changes nothing.
  const int value = profile.GetProfileInt(kOptionSection, entry, static_cast<int>(field));
  // Checked as an int before the cast: 65536 for a vendor id is refused, not cut to 16 bits.
  if (value >= 0 && value <= limit) field = static_cast<Field>(value);
}

}  // namespace

zamble::ExpectedDevice ReadExpectedDevice(const plat::reg::AppProfile& profile) {
  zamble::ExpectedDevice d;
  ReadField(profile, kOptionExpectVendorId, 0xFFFF, d.idVendor);
  ReadField(profile, kOptionExpectProductId, 0xFFFF, d.idProduct);
  ReadField(profile, kOptionExpectBcdDevice, 0xFFFF, d.bcdDevice);
  ReadField(profile, kOptionExpectManufacturer, 0xFF, d.iManufacturer);
  ReadField(profile, kOptionExpectProduct, 0xFF, d.iProduct);
  ReadField(profile, kOptionExpectSerialNumber, 0xFF, d.iSerialNumber);
  return d;
}
