/*
 * Offers the SetupDi device lists on top of a view's nodes and registry keys. SetupDiGetClassDevs
 * takes the current view and fills a set with nodes, or with interfaces and their nodes; the
 * enumeration calls then read that set by index until they report kErrorNoMoreItems. Callers get
 * devices as DEVINST numbers, which NodeOf turns back into nodes of the set, and interfaces as
 * positions stored in the Reserved field.
 */
#include "platform/winview/setup_api.h"

#include <algorithm>
#include <cstring>

#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/letter_case.h"
#include "platform/base/win_types.h"
#include "platform/winview/device_keys_builder.h"
#include "platform/winview/devnode_handles.h"
#include "platform/winview/win_view.h"

namespace plat::winview {

// The set holds on to the view it was built from, so its node indexes keep their meaning while
// newer views appear. In an interface list, nodes gets one entry per interface and may repeat a
// device.
class DeviceInfoSet {
 public:
  struct Interface {
    std::string guid;
    std::string devicePath;
    int node = topo::kNone;
  };
  std::shared_ptr<const WinView> view;
  std::vector<int> nodes;
  std::vector<Interface> interfaces;
};

namespace {

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

std::string ValueText(const reg::Value* v) {
  if (v == nullptr) return {};
  std::string s(v->data.begin(), v->data.end());
  // Registry strings are stored with their NUL, which must not become part of the text that is
  // compared or looked up.
  size_t nul = s.find('\0');
  return nul == std::string::npos ? s : s.substr(0, nul);
}

// The interfaces of one class, as the DeviceClasses keys list them.
void CollectInterfaces(DeviceInfoSet& set, const std::string& interfaceGuid) {
  std::string path =
      Format("%s\\Control\\DeviceClasses\\%s", kControlSet, Lowered(interfaceGuid).c_str());
  const KeyTree::Key* classKey = set.view->Keys().Find(path);
  if (classKey == nullptr) return;
  for (const auto& k : classKey->subkeys) {
    const KeyTree::Key* hash = k->Child("#");
    std::string link = ValueText(hash == nullptr ? nullptr : hash->FindValue("SymbolicLink"));
    int node = set.view->FindNode(ValueText(k->FindValue("DeviceInstance")));
    // An entry without a link, or whose device is not in this view, is left out. This also keeps
    // negative indexes out of the set.
    if (link.empty() || node < 0) continue;
    set.interfaces.push_back({Lowered(interfaceGuid), Lowered(link), node});
    set.nodes.push_back(node);
  }
}

// Goes from the handle to the instance id and from there to the node in this set's view, because
// the handle is not tied to a view. A device that exists but is not in the set counts as unknown.
int NodeOf(const DeviceInfoSet& set, const SP_DEVINFO_DATA* data) {
  if (data == nullptr) return topo::kNone;
  std::string id;
  if (!DevInstToInstanceId(data->DevInst, id)) return topo::kNone;
  int node = set.view->FindNode(id);
  for (int n : set.nodes) {
    if (n == node) return node;
  }
  return topo::kNone;
}

void FillDevInfo(const DeviceInfoSet& set, int node, SP_DEVINFO_DATA* data) {
  const DevNode& n = set.view->Nodes()[static_cast<size_t>(node)];
  data->ClassGuid = n.names == nullptr ? std::string() : n.names->classGuid;
  data->DevInst = InstanceIdToDevInst(n.InstanceId());
}

}  // namespace

HDEVINFO SetupDiGetClassDevs(const char* classGuid, const char* enumerator, uint32_t flags) {
  auto set = std::make_shared<DeviceInfoSet>();
  set->view = CurrentWinView();
  if ((flags & DIGCF_DEVICEINTERFACE) != 0) {
    if (classGuid == nullptr) {
      SetLastError(kErrorInvalidParameter);
      return nullptr;
    }
    CollectInterfaces(*set, classGuid);
    SetLastError(kErrorSuccess);
    return set;
  }
  if (classGuid == nullptr && (flags & DIGCF_ALLCLASSES) == 0) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  const std::vector<DevNode>& nodes = set->view->Nodes();
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Nodes without names have no class or enumerator to compare and are not listed.
    const topo::DevNodeNames* n = nodes[i].names;
    if (n == nullptr) continue;
    // classGuid cannot be null in this comparison: without DIGCF_ALLCLASSES a null one was refused
    // above. With that flag, a given class is ignored.
    if ((flags & DIGCF_ALLCLASSES) == 0 && !SameName(n->classGuid, classGuid)) continue;
    if (enumerator != nullptr && enumerator[0] != '\0' && !SameName(n->enumerator, enumerator)) {
      continue;
    }
    set->nodes.push_back(static_cast<int>(i));
  }
  SetLastError(kErrorSuccess);
  return set;
}

bool SetupDiDestroyDeviceInfoList(HDEVINFO& set) {
  if (!set) return Fail(kErrorInvalidHandle);
  // Drops the caller's reference; a copy of the handle held elsewhere keeps the set alive.
  set.reset();
  return true;
}

bool SetupDiEnumDeviceInfo(const HDEVINFO& set, uint32_t index, SP_DEVINFO_DATA* data) {
  if (!set) return Fail(kErrorInvalidHandle);
  if (data == nullptr) return Fail(kErrorInvalidParameter);
  // An interface list holds each device once, in the order of its first interface.
  std::vector<int> unique;
  // Nodes 5, 7, 5 enumerate as 5, 7, so index 2 already ends the list.
  for (int n : set->nodes) {
    if (std::find(unique.begin(), unique.end(), n) == unique.end()) unique.push_back(n);
  }
  if (index >= unique.size()) return Fail(kErrorNoMoreItems);
  FillDevInfo(*set, unique[index], data);
  return true;
}

bool SetupDiGetDeviceRegistryProperty(const HDEVINFO& set, const SP_DEVINFO_DATA* data,
                                      uint32_t property, uint32_t* regType, uint8_t* buffer,
                                      uint32_t bufferSize, uint32_t* requiredSize) {
  if (!set) return Fail(kErrorInvalidHandle);
  int node = NodeOf(*set, data);
  if (node < 0) return Fail(kErrorInvalidParameter);
  if (buffer == nullptr && bufferSize != 0) return Fail(kErrorInvalidParameter);
  reg::Value v;
  // SPDRP_* numbers are one below their CM_DRP_* counterparts: the device description is 0 here
  // and 1 there.
  if (!DevNodeProperty(*set->view, node, property + 1, v)) return Fail(kErrorInvalidData);
  uint32_t size = static_cast<uint32_t>(v.data.size());
  // Size and type are stored before the buffer is checked, so a caller can pass a null buffer of
  // size 0, read the size needed and call again.
  if (requiredSize != nullptr) *requiredSize = size;
  if (regType != nullptr) *regType = v.type;
  if (bufferSize < size) return Fail(kErrorInsufficientBuffer);
  std::memcpy(buffer, v.data.data(), size);
  return true;
}

bool SetupDiEnumDeviceInterfaces(const HDEVINFO& set, const SP_DEVINFO_DATA* device,
                                 const char* interfaceGuid, uint32_t index,
                                 SP_DEVICE_INTERFACE_DATA* data) {
  if (!set) return Fail(kErrorInvalidHandle);
  if (interfaceGuid == nullptr || data == nullptr) return Fail(kErrorInvalidParameter);
  int only = topo::kNone;
  if (device != nullptr) {
    only = NodeOf(*set, device);
    if (only < 0) return Fail(kErrorInvalidParameter);
  }
  uint32_t seen = 0;
  for (size_t i = 0; i < set->interfaces.size(); ++i) {
    const DeviceInfoSet::Interface& itf = set->interfaces[i];
    if (!SameName(itf.guid, interfaceGuid) || (only >= 0 && itf.node != only)) continue;
    // The index counts matching interfaces only: with index 1 the first match is passed over and
    // the second returned.
    if (seen++ != index) continue;
    data->InterfaceClassGuid = itf.guid;
    data->Flags = 1;
    // The position in the whole list plus one, not the caller's index.
    // SetupDiGetDeviceInterfaceDetail finds the entry by it and treats 0 as not filled in.
    data->Reserved = static_cast<uint32_t>(i + 1);
    return true;
  }
  return Fail(kErrorNoMoreItems);
}

bool SetupDiGetDeviceInterfaceDetail(const HDEVINFO& set, const SP_DEVICE_INTERFACE_DATA* data,
                                     std::string* devicePath, SP_DEVINFO_DATA* device) {
  if (!set) return Fail(kErrorInvalidHandle);
  if (data == nullptr || data->Reserved == 0 || data->Reserved > set->interfaces.size()) {
    return Fail(kErrorInvalidParameter);
  }
  // Reserved refers to a position in the set that filled it, so data must come from an enumeration
  // of this same set.
  const DeviceInfoSet::Interface& itf = set->interfaces[data->Reserved - 1];
  if (devicePath != nullptr) *devicePath = itf.devicePath;
  if (device != nullptr) FillDevInfo(*set, itf.node, device);
  return true;
}

}  // namespace plat::winview
