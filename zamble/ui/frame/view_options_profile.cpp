/*
 * Ties each view option to its profile entry and its flag. Toggling goes through both lookups,
 * while reading fills the flags entry by entry.
 */
#include "zamble/ui/frame/view_options_profile.h"

namespace {

const char* EntryOf(ViewOption option) {
  switch (option) {
    case ViewOption::kAutoRefresh:
      return kOptionAutoRefresh;
    case ViewOption::kConfigDescriptors:
      return kOptionConfigDesc;
    case ViewOption::kRawString:
      return kOptionRawData;
  }
  // Reached only by a value outside the enumerators; FlagOf falls back to the same option, so flag
  // and entry still match.
  return kOptionAutoRefresh;
}

bool& FlagOf(ZambleViewOptions& options, ViewOption option) {
  switch (option) {
    case ViewOption::kAutoRefresh:
      return options.autoRefresh;
    case ViewOption::kConfigDescriptors:
      return options.configDescriptors;
    case ViewOption::kRawString:
      return options.rawString;
  }
  return options.autoRefresh;
}

}  // namespace

ZambleViewOptions ReadViewOptions(const plat::reg::AppProfile& profile) {
  ZambleViewOptions o;
  // Any stored number other than 0 counts as on.
  o.autoRefresh = profile.GetProfileInt(kOptionSection, kOptionAutoRefresh, 1) != 0;
  o.configDescriptors = profile.GetProfileInt(kOptionSection, kOptionConfigDesc, 1) != 0;
  o.rawString = profile.GetProfileInt(kOptionSection, kOptionRawData, 0) != 0;
  return o;
}

bool ViewOptionValue(const ZambleViewOptions& options, ViewOption option) {
  // FlagOf needs a mutable object, so the const options are copied.
  ZambleViewOptions copy = options;
  return FlagOf(copy, option);
}

bool ToggleViewOption(const plat::reg::AppProfile& profile, ZambleViewOptions& options,
                      ViewOption option) {
  // A reference into the caller's options, so the flag is already inverted when the write is
  // tried.
  bool& flag = FlagOf(options, option);
  flag = !flag;
  return profile.WriteProfileInt(kOptionSection, EntryOf(option), flag ? 1 : 0);
}
