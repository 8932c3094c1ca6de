// The state of the keyboard's lock keys for the status bar's CAP, NUM and
// SCRL panes. On X11 it is read through the XKB extension, on the display
// the toolkit's X11 interface gives; elsewhere (Wayland, offscreen) there is
// no source, and the panes stay blank.
#pragma once

#include <optional>

struct _XDisplay;

struct LockKeys {
  bool caps = false;
  bool num = false;
  bool scroll = false;
  bool operator==(const LockKeys&) const = default;
};

// The lock keys on the application's display; none without an X11 display.
std::optional<LockKeys> ReadLockKeys();
// The lock keys of an X display's core keyboard, from XKB's named
// indicators "Caps Lock", "Num Lock" and "Scroll Lock"; none when the
// display lacks the extension.
std::optional<LockKeys> ReadXkbLockKeys(_XDisplay* display);
