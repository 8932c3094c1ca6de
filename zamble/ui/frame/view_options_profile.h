// The main frame's three view options as the user's profile keeps them: in
// section "Option", one integer each, read once when the frame is made and
// written on every toggle.
#pragma once

#include "platform/registry/app_profile.h"
#include "zamble/ui/frame/view_options.h"

inline constexpr const char kOptionSection[] = "Option";
inline constexpr const char kOptionAutoRefresh[] = "AutoRefresh";
inline constexpr const char kOptionConfigDesc[] = "ConfigDesc";
inline constexpr const char kOptionRawData[] = "RawData";

enum class ViewOption { kAutoRefresh, kConfigDescriptors, kRawString };

// The options stored, each missing one at its default (on, on, off).
ZambleViewOptions ReadViewOptions(const plat::reg::AppProfile& profile);
// Inverts the option and stores its new value; true when it was stored. The
// flag changes even when the store cannot keep it.
bool ToggleViewOption(const plat::reg::AppProfile& profile, ZambleViewOptions& options,
                      ViewOption option);
bool ViewOptionValue(const ZambleViewOptions& options, ViewOption option);
