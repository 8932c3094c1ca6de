/*
 * Registers the opener that turns vendor device and pipe paths into handle objects.
 */
#include "platform/usb/vendor_opener.h"

#include "platform/base/last_error.h"
#include "platform/device/handle.h"
#include "platform/usb/usb_device_name.h"
#include "platform/usb/vendor_device.h"

namespace plat::usb {

void RegisterVendorDeviceOpener() {
  SetOpener("usb-vendor", [](const OpenRequest& request, std::shared_ptr<HandleObject>& object) {
    VendorPath path = ParseVendorPath(request.path);
    if (path.kind == VendorPathKind::kNotVendor) return false;
    uint32_t error = 0;
    object = OpenVendorObject(path, &error);
    // The name stays claimed when opening fails, so the caller gets this error.
    if (!object) SetLastError(error);
    return true;
  });
}

}  // namespace plat::usb
