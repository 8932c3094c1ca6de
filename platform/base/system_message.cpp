/*
 * Maps error numbers to fixed sentences in one switch and adds the line ending in one place,
 * whatever language is passed.
 */
#include "platform/base/system_message.h"

#include "platform/base/win_types.h"

namespace plat {

std::string FormatSystemMessage(uint32_t error, uint32_t language) {
  (void)language;  // the layer holds the US English texts only
  // Each case sets this and the default returns, so the string below is never built from null. A
  // new case must set it too.
  const char* text = nullptr;
  switch (error) {
    // Zero counts as a known number and has a text, so a non-empty result does not mean that
    // something failed.
    case kErrorSuccess:
      text = "The operation completed successfully.";
      break;
    case kErrorInvalidFunction:
      text = "Incorrect function.";
      break;
    case kErrorFileNotFound:
      text = "The system cannot find the file specified.";
      break;
    case kErrorPathNotFound:
      text = "The system cannot find the path specified.";
      break;
    case kErrorAccessDenied:
      text = "Access is denied.";
      break;
    case kErrorInvalidHandle:
      text = "The handle is invalid.";
      break;
    case kErrorNotEnoughMemory:
      text = "Not enough storage is available to process this command.";
      break;
    case kErrorNotReady:
      text = "The device is not ready.";
      break;
    case kErrorGenFailure:
      text = "A device attached to the system is not functioning.";
      break;
    case kErrorNotSupported:
      text = "The request is not supported.";
      break;
    case kErrorInvalidParameter:
      text = "The parameter is incorrect.";
      break;
    // This is error 121, not the wait result kWaitTimeout; that one is 258, has no case here and
    // gives an empty string.
    case kErrorSemTimeout:
      text = "The semaphore timeout period has expired.";
      break;
    case kErrorInsufficientBuffer:
      text = "The data area passed to a system call is too small.";
      break;
    case kErrorBusy:
      text = "The requested resource is in use.";
      break;
    case kErrorIoDevice:
      text = "The request could not be performed because of an I/O device error.";
      break;
    case kErrorDeviceNotConnected:
      text = "The device is not connected.";
      break;
    default:
      // Some numbers named in WinError end here as well, such as kErrorDiskFull (112).
      return {};
  }
  // The line ending is part of the result: kErrorAccessDenied gives 17 characters of text plus 2.
  // Code that puts the text inside a longer line has to strip them.
  return std::string(text) + "\r\n";
}

}  // namespace plat
