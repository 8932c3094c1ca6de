/*
 * Hands a box to the installed handler, or traces it and takes the answer from a table when there
 * is none.
 */
#include "platform/base/message_box.h"

#include <mutex>

#include "platform/base/trace.h"

namespace plat {
namespace {

struct Handler {
  std::mutex m;
  MessageBoxHandler fn;
};

Handler& handler() {
  static Handler h;
  return h;
}

}  // namespace

int DefaultAnswer(unsigned flags) {
  static const int answers[][3] = {
      {kIdOk, kIdOk, kIdOk},      {kIdOk, kIdCancel, kIdCancel}, {kIdAbort, kIdRetry, kIdIgnore},
      {kIdYes, kIdNo, kIdCancel}, {kIdYes, kIdNo, kIdNo},        {kIdRetry, kIdCancel, kIdCancel},
  };
  // Bits 0-3 pick the row and bits 8-11 the column: 0x104 gives row 4, column 1, which is kIdNo.
  // Values beyond the table fall back to 0.
  unsigned set = flags & 0xF;
  unsigned def = (flags >> 8) & 0xF;
  if (set > 5) set = 0;
  if (def > 2) def = 0;
  return answers[set][def];
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  MessageBoxHandler fn;
  {
    std::lock_guard<std::mutex> lock(handler().m);
    // The handler is copied and called after the lock is released, so a box that blocks does not
    // hold up SetMessageBoxHandler or other boxes.
    fn = handler().fn;
  }
  if (fn) return fn(text, caption, flags);
  Trace("message box: %s: %s", caption.c_str(), text.c_str());
  return DefaultAnswer(flags);
}

void SetMessageBoxHandler(MessageBoxHandler fn) {
  std::lock_guard<std::mutex> lock(handler().m);
  handler().fn = std::move(fn);
}

}  // namespace plat
