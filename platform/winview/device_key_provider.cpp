/*
 * Serves registry reads of device keys from a view's key tree. A path is first normalized, then
 * looked up in the fixed view if one was given, otherwise in the current one. A missing key gives
 * false or an empty list.
 */
#include "platform/winview/device_key_provider.h"

#include "platform/winview/key_tree.h"
#include "platform/winview/win_view.h"

namespace plat::winview {

namespace {

// "ControlSet001" holds the same keys as "CurrentControlSet".
std::string Normalized(const std::string& path) {
  static const std::string kAlias = "SYSTEM\\ControlSet001";
  // The alias must end the path or be followed by a backslash: "SYSTEM\ControlSet001\Enum" is
  // rewritten, "SYSTEM\ControlSet0010" is not.
  if (path.size() >= kAlias.size() && SameName(path.substr(0, kAlias.size()), kAlias) &&
      (path.size() == kAlias.size() || path[kAlias.size()] == '\\')) {
    return "SYSTEM\\CurrentControlSet" + path.substr(kAlias.size());
  }
  return path;
}

}  // namespace

UsbDeviceKeyProvider::UsbDeviceKeyProvider(std::shared_ptr<const WinView> fixedView)
    : fixedView_(std::move(fixedView)) {}

std::shared_ptr<const WinView> UsbDeviceKeyProvider::View() const {
  return fixedView_ ? fixedView_ : CurrentWinView();
}

bool UsbDeviceKeyProvider::KeyExists(const std::string& path) const {
  return View()->Keys().Find(Normalized(path)) != nullptr;
}

std::vector<std::string> UsbDeviceKeyProvider::SubKeys(const std::string& path) const {
  std::vector<std::string> names;
  // The local pointer keeps the view alive while `key` points into it, even if the current
  // snapshot is replaced meanwhile.
  std::shared_ptr<const WinView> view = View();
  if (const KeyTree::Key* key = view->Keys().Find(Normalized(path))) {
    for (const auto& k : key->subkeys) names.push_back(k->name);
  }
  return names;
}

std::vector<std::string> UsbDeviceKeyProvider::ValueNames(const std::string& path) const {
  std::vector<std::string> names;
  std::shared_ptr<const WinView> view = View();
  if (const KeyTree::Key* key = view->Keys().Find(Normalized(path))) {
    for (const auto& v : key->values) names.push_back(v.first);
  }
  return names;
}

bool UsbDeviceKeyProvider::QueryValue(const std::string& path, const std::string& name,
                                      reg::Value& out) const {
  std::shared_ptr<const WinView> view = View();
  const KeyTree::Key* key = view->Keys().Find(Normalized(path));
  if (key == nullptr) return false;
  const reg::Value* v = key->FindValue(name);
  if (v == nullptr) return false;
  // Copied, because the found value belongs to the view, which may go once this call returns.
  out = *v;
  return true;
}

void InstallDeviceKeys() {
  reg::SetDeviceKeyProvider(std::make_shared<UsbDeviceKeyProvider>());
}

}  // namespace plat::winview
