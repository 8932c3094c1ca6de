/*
 * Copies the user's drive password and sensor library path from the settings store into the
 * station context, checking each value first. The two are handled independently, so a refused
 * password does not keep a good library path from being applied. Since the slots read the context,
 * the settings should be applied before they start work.
 */
#include "trellon/station/files/station_settings.h"

#include "platform/base/format.h"
#include "platform/base/trace.h"
#include "trellon/device/station_context.h"

namespace trellon {

plat::reg::AppProfile StationSettingsProfile() {
  return plat::reg::AppProfile(kStationSettingsKey, kStationSettingsProfile);
}

std::vector<std::string> ApplyStationSettings(const plat::reg::AppProfile& profile) {
  std::vector<std::string> refused;
  const std::string where = profile.SectionKey(kStationSettingsSection);
  // A value that is not there reads as this marker, which no setting holds.
  static constexpr char kAbsent[] = "\x01";
  std::string password =
      profile.GetProfileString(kStationSettingsSection, "Drive Password", kAbsent);
  // The marker tells a missing value from one that is present but empty: the first is skipped
  // silently, the second is refused with a message.
  if (password != kAbsent) {
    // The length is counted in bytes of the string, so a character encoded in several bytes uses
    // up more than one of the four.
    if (password.empty() || password.size() > 4) {
      refused.push_back(plat::Format(
          "%s \"Drive Password\" must hold 1 to 4 characters; the default password is used.",
          where.c_str()));
    } else {
      SetStationDrivePassword(password);
    }
  }
  std::string library =
      profile.GetProfileString(kStationSettingsSection, "Sensor Library", kAbsent);
  if (library != kAbsent) {
    // The empty test has to come first, since an empty path has no first character to compare.
    if (library.empty() || library[0] != '/') {
      refused.push_back(plat::Format(
          "%s \"Sensor Library\" must be an absolute path (\"%s\"); the default library is used.",
          where.c_str(), library.c_str()));
    } else {
      SetStationSensorLibraryPath(library);
    }
  }
  // The refusals go to the trace as well as to the caller, so they are recorded even if the
  // returned list is ignored.
  for (const std::string& text : refused) plat::Trace("%s\r\n", text.c_str());
  return refused;
}

}  // namespace trellon
