// The bench's profile in the user's settings: the application's registry key
// and its title name the key that holds the sections "Option", "Param",
// "Cmd", "Bulk", "Intr" and "ISO".
#pragma once

#include "platform/registry/app_profile.h"

inline constexpr const char kZambleRegistryKey[] = "Local AppWizard-Generated Applications";
inline constexpr const char kZambleProfileName[] = "Orlendt Zamble Test";

plat::reg::AppProfile ZambleProfile();
