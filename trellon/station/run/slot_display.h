// What the station's jobs and phases drive in a slot: its box's colours and
// text, and whether the box is shown. The main dialog implements it for its
// sixteen slots; the text and show calls may come from any thread (from a worker
// they are queued to the UI thread and return at once), the colour stores
// are plain.
#pragma once

#include <string>

#include "trellon/station/run/ctl_color_pair.h"
#include "trellon/station/run/slot_palette.h"

namespace trellon {

constexpr int kSlotCount = 16;

class SlotDisplay {
 public:
  virtual ~SlotDisplay() = default;
  // The colour pair of slot `slot` (0..15).
  virtual CtlColorPair& SlotColors(int slot) = 0;
  virtual void SetSlotText(int slot, const std::string& text) = 0;
  virtual std::string SlotText(int slot) const = 0;
  virtual void ShowSlot(int slot, bool show) = 0;
  // Every slot back to idle: label hidden, box shown, black on white,
  // "Default".
  virtual void ResetSlotDisplays() = 0;

  // The usual slot state change: disabled colours black (or `text`) on
  // `back`, then the text, which repaints the box.
  void SetSlotState(int slot, ColorRef back, const std::string& text,
                    ColorRef textColor = kSlotBlack) {
    SlotColors(slot).SetDisabledColors(textColor, back);
    SetSlotText(slot, text);
  }
};

}  // namespace trellon
