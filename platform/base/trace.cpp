/*
 * Stores each line in a bounded queue under a mutex and may echo it to stderr. Trace formats its
 * text before the lock is taken.
 */
#include "platform/base/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/base/format.h"

namespace plat {
namespace {

struct Sink {
  std::mutex m;
  std::deque<std::string> lines;
  // Read once, when the sink is first used; later changes to the environment have no effect.
  bool toStderr = std::getenv("FT_TRACE") != nullptr;
};

Sink& sink() {
  static Sink s;
  return s;
}

}  // namespace

void TraceString(const std::string& text) {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.m);
  s.lines.push_back(text);
  // The 10001st line pushes out the oldest.
  if (s.lines.size() > 10000) s.lines.pop_front();
  if (s.toStderr) std::fprintf(stderr, "%s\n", text.c_str());
}

void Trace(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = FormatV(fmt, args);
  va_end(args);
  TraceString(text);
}

std::vector<std::string> TraceLines() {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.m);
  // The copy is made under the lock, so the caller can read it while other threads go on tracing.
  return {s.lines.begin(), s.lines.end()};
}

void ClearTrace() {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.m);
  s.lines.clear();
}

}  // namespace plat
