/*
 * Answers device tree queries from snapshots of the current view. A call takes one shared pointer
 * to the view and keeps it to the end, so its node indexes and references stay valid while it
 * runs. Handles are turned into instance ids and then into node indexes of that view; results go
 * back out as handles made from instance ids, because an index means nothing in another snapshot.
 * The plain forms share their work with the machine forms, and property queries read the key tree
 * that the same view carries.
 */
#include "platform/winview/config_manager.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/host_names.h"
#include "platform/winview/device_keys_builder.h"
#include "platform/winview/devnode_handles.h"
#include "platform/winview/win_view.h"

namespace plat::winview {

namespace {

constexpr HMACHINE kLocalMachine = 1;

// Zero, which the plain forms stand for, and the handle given by CM_Connect_Machine both mean the
// local machine.
bool MachineOk(HMACHINE machine) {
  return machine == 0 || machine == kLocalMachine;
}

// The node of a handle in the current view: kNone when the device is gone.
CONFIGRET Resolve(DEVINST devInst, const WinView& view, int& node) {
  if (devInst == 0) return CR_INVALID_DEVNODE;
  std::string id;
  // Two failures are kept apart: a handle that maps to no id is invalid, while one whose id is
  // absent from this view belongs to a device that is gone.
  if (!DevInstToInstanceId(devInst, id)) return CR_INVALID_DEVNODE;
  node = view.FindNode(id);
  return node < 0 ? CR_NO_SUCH_DEVNODE : CR_SUCCESS;
}

// Shared walk behind the child, sibling and parent calls: `which` is 0 for the first child, 1 for
// the next sibling, and anything else for the parent. The result is cleared before the lookup, so
// a failure past the pointer check leaves 0.
CONFIGRET Related(DEVINST* out, DEVINST devInst, int which) {
  if (out == nullptr) return CR_INVALID_POINTER;
  *out = 0;
  std::shared_ptr<const WinView> view = CurrentWinView();
  int node = topo::kNone;
  CONFIGRET r = Resolve(devInst, *view, node);
  if (r != CR_SUCCESS) return r;
  const DevNode& n = view->Nodes()[static_cast<size_t>(node)];
  int found = topo::kNone;
  if (which == 0) {
    if (!n.children.empty()) found = n.children.front();
  } else if (which == 1) {
    if (n.parent >= 0) {
      const std::vector<int>& siblings = view->Nodes()[static_cast<size_t>(n.parent)].children;
      // Stops one short of the end, since the last child has no next sibling. With children {4, 7,
      // 9}, node 7 finds 9 and node 9 finds nothing. Writing i + 1 < size also keeps an empty list
      // from wrapping below zero.
      for (size_t i = 0; i + 1 < siblings.size(); ++i) {
        if (siblings[i] == node) found = siblings[i + 1];
      }
    }
  } else {
    found = n.parent;
  }
  // A node without children, a last sibling and a root asked for its parent all end here.
  if (found < 0) return CR_NO_SUCH_DEVNODE;
  *out = InstanceIdToDevInst(view->Nodes()[static_cast<size_t>(found)].InstanceId());
  return CR_SUCCESS;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the step through unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Gives the value name under a node's Enum key, or null for a property not kept there. The
// spellings have to match those AddNodeKey writes, or the property reads as missing.
const char* PropertyValueName(uint32_t property) {
  switch (property) {
    case CM_DRP_DEVICEDESC:
      return "DeviceDesc";
    case CM_DRP_HARDWAREID:
      return "HardwareID";
    case CM_DRP_COMPATIBLEIDS:
      return "CompatibleIDs";
    case CM_DRP_SERVICE:
      return "Service";
    case CM_DRP_CLASS:
      return "Class";
    case CM_DRP_CLASSGUID:
      return "ClassGUID";
    case CM_DRP_DRIVER:
      return "Driver";
    case CM_DRP_CONFIGFLAGS:
      return "ConfigFlags";
    case CM_DRP_MFG:
      return "Mfg";
    case CM_DRP_FRIENDLYNAME:
      return "FriendlyName";
    case CM_DRP_LOCATION_INFORMATION:
      return "LocationInformation";
    default:
      return nullptr;
  }
}

}  // namespace

// Two properties are worked out from the node itself; the others are copied from its Enum key, so
// they agree with what the registry functions show. On false, `out` is untouched.
bool DevNodeProperty(const WinView& view, int node, uint32_t property, reg::Value& out) {
  if (node < 0 || static_cast<size_t>(node) >= view.Nodes().size()) return false;
  const DevNode& n = view.Nodes()[static_cast<size_t>(node)];
  if (n.names == nullptr) return false;
  if (property == CM_DRP_ENUMERATOR_NAME) {
    out = KeyTree::StringValue(n.names->enumerator);
    return true;
  }
  if (property == CM_DRP_PHYSICAL_DEVICE_OBJECT_NAME) {
    // The object name comes from the node index, so it can change between snapshots: USB node 5
    // gives \Device\USBPDO-5, and node 26 of another enumerator gives \Device\0000001a.
    out = KeyTree::StringValue(n.names->enumerator == "USB" ? Format("\\Device\\USBPDO-%d", node)
                                                            : Format("\\Device\\%08x", node));
    return true;
  }
  const char* valueName = PropertyValueName(property);
  if (valueName == nullptr) return false;
  const KeyTree::Key* key =
      view.Keys().Find(std::string(kControlSet) + "\\Enum\\" + n.names->instanceId);
  const reg::Value* v = key == nullptr ? nullptr : key->FindValue(valueName);
  if (v == nullptr) return false;
  out = *v;
  return true;
}

CONFIGRET CM_Locate_DevNode(DEVINST* devInst, const char* deviceId, uint32_t flags) {
  return CM_Locate_DevNode_Ex(devInst, deviceId, flags, 0);
}

CONFIGRET CM_Locate_DevNode_Ex(DEVINST* devInst, const char* deviceId, uint32_t flags,
                               HMACHINE machine) {
  if (devInst == nullptr) return CR_INVALID_POINTER;
  *devInst = 0;
  if (!MachineOk(machine)) return CR_INVALID_MACHINENAME;
  std::shared_ptr<const WinView> view = CurrentWinView();
  std::string id = deviceId == nullptr ? std::string() : std::string(deviceId);
  // An id of 200 characters is still looked up; one of 201 is refused as malformed rather than
  // reported as not found.
  if (id.size() > MAX_DEVICE_ID_LEN) return CR_INVALID_DEVICE_ID;
  // The empty id skips the search and relies on the view keeping its root at index 0.
  int node = id.empty() ? 0 : view->FindNode(id);
  if (node < 0) return CR_NO_SUCH_DEVNODE;
  *devInst = InstanceIdToDevInst(view->Nodes()[static_cast<size_t>(node)].InstanceId());
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Child(DEVINST* child, DEVINST devInst, uint32_t flags) {
  return Related(child, devInst, 0);
}
CONFIGRET CM_Get_Sibling(DEVINST* sibling, DEVINST devInst, uint32_t flags) {
  return Related(sibling, devInst, 1);
}
CONFIGRET CM_Get_Parent(DEVINST* parent, DEVINST devInst, uint32_t flags) {
  return Related(parent, devInst, 2);
}

// In these three machine forms a bad machine handle is reported before Related runs, so the output
// is neither checked for null nor cleared.
CONFIGRET CM_Get_Child_Ex(DEVINST* child, DEVINST devInst, uint32_t flags, HMACHINE machine) {
  return MachineOk(machine) ? Related(child, devInst, 0) : CR_INVALID_MACHINENAME;
}
CONFIGRET CM_Get_Sibling_Ex(DEVINST* sibling, DEVINST devInst, uint32_t flags, HMACHINE machine) {
  return MachineOk(machine) ? Related(sibling, devInst, 1) : CR_INVALID_MACHINENAME;
}
CONFIGRET CM_Get_Parent_Ex(DEVINST* parent, DEVINST devInst, uint32_t flags, HMACHINE machine) {
  return MachineOk(machine) ? Related(parent, devInst, 2) : CR_INVALID_MACHINENAME;
}

CONFIGRET CM_Get_Device_ID(DEVINST devInst, char* buffer, uint32_t bufferLen, uint32_t flags) {
  return CM_Get_Device_ID_Ex(devInst, buffer, bufferLen, flags, 0);
}

CONFIGRET CM_Get_Device_ID_Ex(DEVINST devInst, char* buffer, uint32_t bufferLen, uint32_t flags,
                              HMACHINE machine) {
  if (buffer == nullptr || bufferLen == 0) return CR_INVALID_POINTER;
  if (!MachineOk(machine)) return CR_INVALID_MACHINENAME;
  // From here on a failed lookup leaves the caller an empty string.
  buffer[0] = '\0';
  std::shared_ptr<const WinView> view = CurrentWinView();
  int node = topo::kNone;
  CONFIGRET r = Resolve(devInst, *view, node);
  if (r != CR_SUCCESS) return r;
  std::string id = Upper(view->Nodes()[static_cast<size_t>(node)].InstanceId());
  // Copies what fits and terminates only if there is room. A 10-character id in an 11-byte buffer
  // is complete with its NUL; in a 10-byte buffer all 10 characters arrive without a NUL and the
  // result is CR_BUFFER_SMALL. After that result the buffer must not be read as a C string.
  size_t n = id.size() < bufferLen ? id.size() : bufferLen;
  std::memcpy(buffer, id.data(), n);
  if (n < bufferLen) buffer[n] = '\0';
  return id.size() + 1 > bufferLen ? CR_BUFFER_SMALL : CR_SUCCESS;
}

// The length leaves out the NUL, so a buffer for CM_Get_Device_ID needs one byte more.
// Upper-casing there works byte by byte and does not change the length.
CONFIGRET CM_Get_Device_ID_Size(uint32_t* length, DEVINST devInst, uint32_t flags) {
  if (length == nullptr) return CR_INVALID_POINTER;
  *length = 0;
  std::shared_ptr<const WinView> view = CurrentWinView();
  int node = topo::kNone;
  CONFIGRET r = Resolve(devInst, *view, node);
  if (r != CR_SUCCESS) return r;
  *length = static_cast<uint32_t>(view->Nodes()[static_cast<size_t>(node)].InstanceId().size());
  return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Registry_Property(DEVINST devInst, uint32_t property, uint32_t* regType,
                                           void* buffer, uint32_t* length, uint32_t flags) {
  return CM_Get_DevNode_Registry_Property_Ex(devInst, property, regType, buffer, length, flags, 0);
}

// `length` works both ways: it holds the buffer size in bytes on entry and the value's size on
// return.
CONFIGRET CM_Get_DevNode_Registry_Property_Ex(DEVINST devInst, uint32_t property, uint32_t* regType,
                                              void* buffer, uint32_t* length, uint32_t flags,
                                              HMACHINE machine) {
  if (length == nullptr) return CR_INVALID_POINTER;
  // A null buffer is accepted only with a length of 0, which is how a caller asks for the size.
  if (buffer == nullptr && *length != 0) return CR_INVALID_POINTER;
  if (!MachineOk(machine)) return CR_INVALID_MACHINENAME;
  // Only the range is checked here. A number inside it that has no value name, such as 0x04,
  // passes and ends as CR_NO_SUCH_VALUE.
  if (property < CM_DRP_DEVICEDESC || property > CM_DRP_MAX) return CR_INVALID_PROPERTY;
  std::shared_ptr<const WinView> view = CurrentWinView();
  int node = topo::kNone;
  CONFIGRET r = Resolve(devInst, *view, node);
  if (r != CR_SUCCESS) return r;
  reg::Value v;
  if (!DevNodeProperty(*view, node, property, v)) {
    *length = 0;
    return CR_NO_SUCH_VALUE;
  }
  // Set before the size check, so a size query learns the type as well.
  if (regType != nullptr) *regType = v.type;
  uint32_t size = static_cast<uint32_t>(v.data.size());
  if (buffer == nullptr || *length < size) {
    *length = size;
    return CR_BUFFER_SMALL;
  }
  std::memcpy(buffer, v.data.data(), size);
  *length = size;
  return CR_SUCCESS;
}

CONFIGRET CM_Connect_Machine(const char* machineName, HMACHINE* machine) {
  if (machine == nullptr) return CR_INVALID_POINTER;
  *machine = 0;
  if (machineName != nullptr && machineName[0] != '\0') {
    std::string name = machineName;
    // Three characters are the least that can hold two backslashes and a name, which also makes
    // the substr(2) below valid.
    if (name.size() < 3 || name[0] != '\\' || name[1] != '\\') return CR_INVALID_MACHINENAME;
    std::string local;
    if (!GetComputerName(local) || !SameName(name.substr(2), local)) return CR_MACHINE_UNAVAILABLE;
  }
  *machine = kLocalMachine;
  return CR_SUCCESS;
}

// Connecting stores nothing, so there is nothing to release and the handle is still accepted
// afterwards.
CONFIGRET CM_Disconnect_Machine(HMACHINE machine) {
  return MachineOk(machine) ? CR_SUCCESS : CR_INVALID_MACHINENAME;
}

}  // namespace plat::winview
