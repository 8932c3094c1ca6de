/*
 * Numbers device instance ids and turns the numbers back into ids. Both directions share one list
 * under one mutex; a handle is its entry's position plus one, and entries are only appended, so
 * issued numbers stay valid.
 */
#include "platform/winview/devnode_handles.h"

#include <cctype>
#include <mutex>
#include <vector>

namespace plat::winview {

namespace {

std::mutex& HandleMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::string>& HandleIds() {
  static std::vector<std::string> ids;
  return ids;
}

}  // namespace

uint32_t InstanceIdToDevInst(const std::string& instanceId) {
  std::string key = instanceId;
  // Ids differing only in case share a handle, and DevInstToInstanceId gives back the upper-case
  // form.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::lock_guard<std::mutex> lock(HandleMutex());
  std::vector<std::string>& ids = HandleIds();
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == key) return static_cast<uint32_t>(i + 1);
  }
  ids.push_back(key);
  return static_cast<uint32_t>(ids.size());
}

bool DevInstToInstanceId(uint32_t devInst, std::string& instanceId) {
  std::lock_guard<std::mutex> lock(HandleMutex());
  const std::vector<std::string>& ids = HandleIds();
  if (devInst == 0 || devInst > ids.size()) return false;
  instanceId = ids[devInst - 1];
  return true;
}

}  // namespace plat::winview
