// What the station's job machinery tells the main dialog, free of any
// widget: slot texts and colours, the slot label, the command buttons, and
// the waits that keep the UI thread dispatching its messages. The dialog
// implements it; tests use a recording fake.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace trellon {

// Colours as the slot edits take them: 0x00BBGGRR.
namespace colour {
inline constexpr uint32_t kBlack = 0x000000;
inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kYellow = 0x00FFFF;
inline constexpr uint32_t kGreen = 0x00FF00;
inline constexpr uint32_t kRed = 0x0000FF;
inline constexpr uint32_t kOrange = 0x0080FF;
}  // namespace colour

class IStationView {
 public:
  virtual ~IStationView() = default;

  // Any thread; a job touches only its own slot. Colours first, then text.
  virtual void SetSlotText(int uiSlot, const std::string& text, uint32_t textColour,
                           uint32_t backColour) = 0;
  // Hides the slot's status label and shows its edit.
  virtual void ShowSlotEdit(int uiSlot) = 0;
  // Every slot back to "Default" (UI thread).
  virtual void ResetSlotDisplays() = 0;

  // UI thread: the Start button, and Start with Get Info and Settings.
  virtual void EnableStart(bool enable) = 0;
  virtual void EnableRunCommands(bool enable) = 0;
  virtual void EnableParameterChoice(bool enable) = 0;
  // UI thread: the Eject button.
  virtual void EnableEject(bool /*enable*/) {}
  // UI thread: a drive scan runs on a worker (true) or has ended (false).
  // Meanwhile the commands that read or change the drive list or the
  // parameter file are held off; afterwards they are as they were.
  virtual void ShowScanRunning(bool /*running*/) {}

  // UI thread: dispatches messages until `done` holds. False when a quit
  // request ended the wait first.
  virtual bool PumpUntil(const std::function<bool()>& done) = 0;
  // UI thread: dispatches messages for `ms` on the station's clock.
  virtual void PumpFor(uint32_t ms) = 0;
  // UI thread: waits for replugged drives while dispatching messages. Ends
  // `quietMs` after the last device arrival (the first period is
  // `initialMs`), or after `limitMs` when that is not 0, whichever is first.
  virtual void WaitForArrivals(uint32_t initialMs, uint32_t limitMs, uint32_t quietMs) = 0;
};

}  // namespace trellon
