// The station's own settings in the user's settings store, under
//   HKEY_CURRENT_USER\Software\Trellon\Station\Settings
// "Drive Password" (REG_SZ, 1 to 4 characters: the password the password
// mode sets and clears) and "Sensor Library" (REG_SZ, the absolute path of
// the fingerprint-sensor library). A missing value keeps the station's
// default; a value that cannot be used keeps it too and is reported.
#pragma once

#include <string>
#include <vector>

#include "platform/registry/app_profile.h"

namespace trellon {

inline constexpr const char kStationSettingsKey[] = "Trellon";
inline constexpr const char kStationSettingsProfile[] = "Station";
inline constexpr const char kStationSettingsSection[] = "Settings";

plat::reg::AppProfile StationSettingsProfile();

// Reads the settings into the station context that the slots read; returns
// one message for each value that was refused.
std::vector<std::string> ApplyStationSettings(const plat::reg::AppProfile& profile);

}  // namespace trellon
