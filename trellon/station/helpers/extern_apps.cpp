/*
 * Holds the carried programs in one process-wide map from id to bytes; lookup and registration
 * both work under its mutex.
 */
#include "trellon/station/helpers/extern_apps.h"

#include <map>
#include <mutex>

namespace trellon {
namespace {

struct Resources {
  std::mutex m;
  std::map<int, std::string> bytes;
};

Resources& resources() {
  // Built on first use, so a program may also be registered during static initialization.
  static Resources r;
  return r;
}

}  // namespace

bool FindExternApp(int id, std::string* bytes) {
  Resources& r = resources();
  std::lock_guard<std::mutex> hold(r.m);
  auto it = r.bytes.find(id);
  // On a miss *bytes keeps whatever the caller had in it.
  if (it == r.bytes.end()) return false;
  *bytes = it->second;
  return true;
}

void RegisterExternApp(int id, const std::string& bytes) {
  Resources& r = resources();
  std::lock_guard<std::mutex> hold(r.m);
  if (bytes.empty()) {
    r.bytes.erase(id);
  } else {
    r.bytes[id] = bytes;
  }
}

}  // namespace trellon
