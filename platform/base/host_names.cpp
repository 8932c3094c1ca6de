/*
 * Answers both lookups from one mutex-guarded record in which a non-empty stored name wins;
 * otherwise the computer name is derived from gethostname and the workgroup from the environment.
 * Each lookup first draws on a shared count of forced failures, so a forced failure returns before
 * the stored names are looked at and leaves the caller's string unchanged.
 */
#include "platform/base/host_names.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace plat {
namespace {

struct Names {
  std::mutex m;
  std::string computer;
  std::string workgroup;
  std::atomic<int> failures{0};
};

Names& names() {
  static Names n;
  return n;
}

bool takeFailure() {
  std::atomic<int>& f = names().failures;
  int v = f.load();
  // A failed exchange reloads v, so the loop checks again that a failure is left. Two threads
  // racing for a count of 1 get one true and one false.
  while (v > 0) {
    if (f.compare_exchange_weak(v, v - 1)) return true;
  }
  return false;
}

}  // namespace

bool GetComputerName(std::string& name) {
  if (takeFailure()) return false;
  {
    std::lock_guard<std::mutex> lock(names().m);
    if (!names().computer.empty()) {
      name = names().computer;
      return true;
    }
  }
  char buf[256] = {};
  // The last byte is kept out of the call, so the zeroed buffer stays terminated even when the
  // host name is cut.
  if (gethostname(buf, sizeof buf - 1) != 0) return false;
  std::string host(buf);
  // The NetBIOS form: the first label, upper case, at most 15 characters.
  host = host.substr(0, host.find('.'));
  // For example "packaging-station-07.lan" loses its domain, is cut from 20 to 15 characters and
  // ends as "PACKAGING-STATI".
  if (host.size() > 15) host.resize(15);
  for (char& c : host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (host.empty()) return false;
  name = host;
  return true;
}

bool GetWorkgroupName(std::string& name) {
  if (takeFailure()) return false;
  std::lock_guard<std::mutex> lock(names().m);
  if (!names().workgroup.empty()) {
    name = names().workgroup;
    return true;
  }
  const char* env = std::getenv("FT_WORKGROUP");
  name = (env && *env) ? env : "WORKGROUP";
  return true;
}

void SetComputerNameOverride(const std::string& name) {
  std::lock_guard<std::mutex> lock(names().m);
  names().computer = name;
}

void SetWorkgroupName(const std::string& name) {
  std::lock_guard<std::mutex> lock(names().m);
  names().workgroup = name;
}

void FailNextNameLookups(int count) {
  names().failures.store(count);
}

}  // namespace plat
