/*
 * Reads the lock keys from the X server's named keyboard indicators. ReadLockKeys finds the
 * application's display and passes it to ReadXkbLockKeys; a missing step on the way gives nullopt,
 * which is distinct from all keys being off.
 */
#include "zamble/ui/frame/lock_keys.h"

#include <QGuiApplication>

// Xlib's macros (Bool, Status, None) break Qt's headers: Xlib comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

// An indicator the keymap does not name counts as off.
bool NamedIndicator(Display* display, const char* name) {
  // True looks up existing atoms only, so an unknown name gives None and is not created on the
  // server.
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return false;
  Bool on = False;
  if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return false;
  return on != False;
}

}  // namespace

std::optional<LockKeys> ReadXkbLockKeys(_XDisplay* display) {
  if (display == nullptr) return std::nullopt;
  int opcode = 0;
  int event = 0;
  int error = 0;
  // Both go in as the version built against and come back as the server's.
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) return std::nullopt;
  LockKeys keys;
  keys.caps = NamedIndicator(display, "Caps Lock");
  keys.num = NamedIndicator(display, "Num Lock");
  keys.scroll = NamedIndicator(display, "Scroll Lock");
  return keys;
}

std::optional<LockKeys> ReadLockKeys() {
  auto* app = qGuiApp;
  if (app == nullptr) return std::nullopt;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return std::nullopt;
  return ReadXkbLockKeys(x11->display());
}
