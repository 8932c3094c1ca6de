// The colours of a slot control: a normal, a disabled and a hover pair
// (text and back colour each) and the two solid brushes the control hands
// out for its normal and hover state. Slot jobs store the colours from their
// worker threads with plain stores and then set the text, which repaints.
#pragma once

#include <atomic>

#include "trellon/station/run/win_rect.h"

namespace trellon {

class CtlColorPair {
 public:
  CtlColorPair() = default;
  virtual ~CtlColorPair() = default;

  void SetDisabledColors(ColorRef text, ColorRef back) {
    m_disabledText = text;
    m_disabledBack = back;
  }
  void SetNormalTextColor(ColorRef c) { m_normalText = c; }
  void SetNormalBackColor(ColorRef c) { m_normalBack = c; }
  // Stores the four colours and makes new brushes of the two back colours.
  void SetColors(ColorRef normalText, ColorRef normalBack, ColorRef hoverText, ColorRef hoverBack);

  ColorRef NormalText() const { return m_normalText; }
  ColorRef NormalBack() const { return m_normalBack; }
  ColorRef DisabledText() const { return m_disabledText; }
  ColorRef DisabledBack() const { return m_disabledBack; }
  ColorRef HoverText() const { return m_hoverText; }
  ColorRef HoverBack() const { return m_hoverBack; }
  // The colours of the solid brushes.
  ColorRef NormalBrush() const { return m_normalBrush; }
  ColorRef HoverBrush() const { return m_hoverBrush; }

  static constexpr int kHoverTimerId = 1;
  static constexpr int kHoverTimerMs = 10;

 protected:
  void SetNormalBrush(ColorRef c) { m_normalBrush = c; }
  bool m_hoverFlag = false;

 private:
  // Black on white until the owner sets its own.
  std::atomic<ColorRef> m_normalText{Rgb(0, 0, 0)};
  std::atomic<ColorRef> m_normalBack{Rgb(255, 255, 255)};
  std::atomic<ColorRef> m_disabledText{Rgb(0, 0, 0)};
  std::atomic<ColorRef> m_disabledBack{Rgb(255, 255, 255)};
  std::atomic<ColorRef> m_hoverText{Rgb(0, 0, 0)};
  std::atomic<ColorRef> m_hoverBack{Rgb(255, 255, 255)};
  std::atomic<ColorRef> m_normalBrush{Rgb(255, 255, 255)};
  std::atomic<ColorRef> m_hoverBrush{Rgb(255, 255, 255)};
};

}  // namespace trellon
