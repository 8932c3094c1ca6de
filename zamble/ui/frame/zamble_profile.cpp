/*
 * Builds a new profile object from the header's two names per call.
 */
#include "zamble/ui/frame/zamble_profile.h"

plat::reg::AppProfile ZambleProfile() {
  return plat::reg::AppProfile(kZambleRegistryKey, kZambleProfileName);
}
