// The slot colours of the station: black text on the state's back colour,
// except a refused sample, which is red on white.
#pragma once

#include "trellon/station/run/win_rect.h"

namespace trellon {

constexpr ColorRef kSlotBlack = Rgb(0, 0, 0);
constexpr ColorRef kSlotIdleBack = Rgb(255, 255, 255);   // "Default"
constexpr ColorRef kSlotWorkingBack = Rgb(255, 255, 0);  // download, detected, format, test
constexpr ColorRef kSlotPassedBack = Rgb(0, 255, 0);
constexpr ColorRef kSlotFailedBack = Rgb(255, 0, 0);     // with the "%02X %02X" code
constexpr ColorRef kSlotLateBadBack = Rgb(255, 128, 0);  // message 263
constexpr ColorRef kSlotSampleText = Rgb(255, 0, 0);     // message 279, on white
constexpr const char* kSlotIdleText = "Default";

}  // namespace trellon
