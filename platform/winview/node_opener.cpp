/*
 * Connects opened USB nodes to the general device handles. The registered opener resolves a path
 * with OpenUsbNode and wraps the result in an object that forwards DeviceIoControl to it.
 */
#include "platform/winview/node_opener.h"

#include "platform/device/handle.h"
#include "platform/winview/hub_io.h"

namespace plat::winview {
namespace {

// Owns the node, so the node lives exactly as long as this object.
class UsbNodeObject : public HandleObject {
 public:
  explicit UsbNodeObject(std::unique_ptr<UsbNodeHandle> node) : node_(std::move(node)) {}
  bool DeviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                       uint32_t* returned) override {
    return node_->Ioctl(code, in, inSize, out, outSize, returned);
  }

 private:
  std::unique_ptr<UsbNodeHandle> node_;
};

}  // namespace

void RegisterUsbNodeOpener() {
  SetOpener("usb-nodes", [](const OpenRequest& request, std::shared_ptr<HandleObject>& object) {
    std::unique_ptr<UsbNodeHandle> node = OpenUsbNode(request.path);
    if (!node) return false;  // not a controller or hub we know: others may claim it
    object = std::make_shared<UsbNodeObject>(std::move(node));
    return true;
  });
}

}  // namespace plat::winview
