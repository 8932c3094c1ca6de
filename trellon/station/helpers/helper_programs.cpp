#include "trellon/station/helpers/helper_programs.h"

#include <cctype>

#include "platform/base/file_constants.h"
#include "platform/base/letter_case.h"
#include "platform/base/trace.h"
#include "platform/device/backend.h"
#include "platform/device/handle.h"
#include "platform/device/scsi_pass_through.h"

namespace trellon {
namespace {

// The drive letter of `text` when it is exactly `prefix` (any case), one
// letter and `suffix`; 0 for anything else.
char letterOf(const std::string& text, const std::string& prefix, const std::string& suffix) {
  if (text.size() != prefix.size() + 1 + suffix.size()) return 0;
  if (plat::Lowered(text.substr(0, prefix.size())) != plat::Lowered(prefix)) return 0;
  if (text.compare(prefix.size() + 1, suffix.size(), suffix) != 0) return 0;
  const unsigned char c = static_cast<unsigned char>(text[prefix.size()]);
  if (c >= 0x80 || !std::isalpha(c)) return 0;
  return static_cast<char>(std::toupper(c));
}

plat::HANDLE openVolume(char letter) {
  const std::string path = std::string("\\\\.\\") + letter + ":";
  return plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite,
                          plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
}

// Writes what the system holds for the volume to the drive.
int flushVolume(char letter) {
  plat::HANDLE h = openVolume(letter);
  if (h == plat::kInvalidHandleValue) return kHelperFailed;
  const bool ok = plat::FlushFileBuffers(h);
  plat::CloseHandle(h);
  return ok ? 0 : kHelperFailed;
}

// The file system lets go of the volume; the drive letter stays.
int unmountVolume(char letter) {
  plat::HANDLE h = openVolume(letter);
  if (h == plat::kInvalidHandleValue) return kHelperFailed;
  uint32_t returned = 0;
  const bool ok =
      plat::DeviceIoControl(h, plat::kFsctlDismountVolume, nullptr, 0, nullptr, 0, &returned);
  plat::CloseHandle(h);
  return ok ? 0 : kHelperFailed;
}

// The system lets go of the USB device: it and its letters go away.
int ejectDevice(char letter) {
  const uint32_t error = plat::dev::RequestDeviceEject(letter);
  if (error != 0) plat::Trace("%c: eject refused (%u)\r\n", letter, error);
  return error == 0 ? 0 : kEjectFailed;
}

}  // namespace

int RunHelperProgram(const std::string& program, const std::vector<std::string>& args) {
  const std::string name = plat::Lowered(program);
  const bool eject = name == "deveject.exe";
  if (name != "sync.exe" && name != "unmount.exe" && !eject) return kHelperUnknownProgram;
  const char letter = args.size() != 1        ? 0
                      : name == "sync.exe"    ? letterOf(args[0], "", "")
                      : name == "unmount.exe" ? letterOf(args[0], "", ":")
                                              : letterOf(args[0], "-EjectDrive:", ":");
  if (letter == 0) return eject ? kEjectBadArguments : kHelperBadArguments;
  if (name == "sync.exe") return flushVolume(letter);
  if (name == "unmount.exe") return unmountVolume(letter);
  return ejectDevice(letter);
}

}  // namespace trellon
