#include "zamble/ui/log_destination.h"

#include "platform/registry/settings_store.h"

namespace zamble {

std::string ReadLogDestination() {
  return plat::reg::GetSettingsStore()->GetString(kLogDestinationKey, kLogDestinationValue, "");
}

}  // namespace zamble
