// Makes the vendor driver's device and pipe names open through
// plat::CreateFile: the opener "usb-vendor" claims "\\?\usb#vid_..#..#{guid}"
// and "<that name>\PIPE%02d" (usb_device_name.h) and leaves every other
// name, hub names included, to the other openers.
#pragma once

namespace plat::usb {

void RegisterVendorDeviceOpener();

}  // namespace plat::usb
