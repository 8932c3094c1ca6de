/*
 * Translates a bus status into a Windows error number or a short text, each through a switch
 * without a default so that a compiler can warn when a new status is not handled.
 */
#include "platform/usb/usb_status.h"

#include "platform/base/win_types.h"

namespace plat::usb {

uint32_t WinErrorOf(UsbStatus status) {
  switch (status) {
    case UsbStatus::kOk:
      return kErrorSuccess;
    case UsbStatus::kStall:
    case UsbStatus::kOverflow:
    case UsbStatus::kIoError:
      return kErrorGenFailure;
    case UsbStatus::kTimeout:
      return kErrorSemTimeout;
    case UsbStatus::kNoDevice:
      return kErrorDeviceNotConnected;
    case UsbStatus::kInvalid:
      return kErrorInvalidParameter;
    case UsbStatus::kAccessDenied:
      return kErrorAccessDenied;
    case UsbStatus::kBusy:
      return kErrorBusy;
    case UsbStatus::kNotSupported:
      return kErrorNotSupported;
  }
  // Reached only by a value that no case lists, such as an integer cast to the enum; it becomes a
  // general failure and so cannot pass for success.
  return kErrorGenFailure;
}

const char* UsbStatusName(UsbStatus status) {
  switch (status) {
    case UsbStatus::kOk:
      return "ok";
    case UsbStatus::kStall:
      return "stall";
    case UsbStatus::kTimeout:
      return "timeout";
    case UsbStatus::kNoDevice:
      return "no device";
    case UsbStatus::kOverflow:
      return "overflow";
    case UsbStatus::kIoError:
      return "i/o error";
    case UsbStatus::kInvalid:
      return "invalid request";
    case UsbStatus::kAccessDenied:
      return "access denied";
    case UsbStatus::kBusy:
      return "busy";
    case UsbStatus::kNotSupported:
      return "not supported";
  }
  // Gives a printable string even for an unlisted value, so callers need no null check.
  return "?";
}

}  // namespace plat::usb
