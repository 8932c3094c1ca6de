/*
 * Opens everything the chosen directions need, then runs the write, read and compare cycle the
 * requested number of times. A failure while opening or sizing buffers logs one line and returns
 * its own code before any transfer. Once the cycle runs, a failed or differing read is only
 * counted and dumped, and the result is still kLoopDone.
 */
#include "zamble/test/read_write_loop.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/format.h"
#include "platform/device/handle.h"

namespace zamble {
namespace {

using plat::HANDLE;
using plat::kInvalidHandleValue;

// A buffer the loop cannot hold in memory is refused as the allocation
// failure it would be.
constexpr uint32_t kMaxLoopBuffer = 64u << 20;

// Closes whatever was opened on every way out of ReadWriteLoop, so the early returns need no
// cleanup of their own. Members still holding the invalid value are skipped.
struct LoopHandles {
  HANDLE in = kInvalidHandleValue;
  HANDLE out = kInvalidHandleValue;
  HANDLE file = kInvalidHandleValue;
  ~LoopHandles() {
    for (HANDLE h : {in, out, file}) {
      if (h != kInvalidHandleValue) plat::CloseHandle(h);
    }
  }
};

}  // namespace

int ReadWriteLoop(DeviceIo& io, const std::string& inPipeName, const std::string& outPipeName,
                  const ReadWriteLoopSettings& s) {
  // Returns before a pipe is opened or a line logged.
  if (!s.readFlag && !s.writeFlag) return kLoopDone;
  LoopHandles h;
  std::vector<uint8_t> readBuffer;
  std::vector<uint8_t> writeBuffer;
  if (s.readFlag) {
    h.in = io.OpenPipe(inPipeName);
    if (h.in == kInvalidHandleValue) {
      io.Log("ERROR : Failed to open inpipe");
      return kLoopInPipeFailed;
    }
    // Checked before assign, so an oversized request yields a result code instead of an attempted
    // allocation.
    if (s.readSize > kMaxLoopBuffer) {
      io.Log("ERROR : Not Enough Buffer");
      return kLoopNoReadBuffer;
    }
    readBuffer.assign(s.readSize, 0);
  }
  if (s.writeFlag) {
    h.out = io.OpenPipe(outPipeName);
    if (h.out == kInvalidHandleValue) {
      io.Log("ERROR : Failed to open outpipe");
      return kLoopOutPipeFailed;
    }
    if (s.writeSize > kMaxLoopBuffer) {
      io.Log("ERROR : Not Enough Buffer");
      return kLoopNoWriteBuffer;
    }
    writeBuffer.assign(s.writeSize, 0);
    // The data file matters only when writing; with the write flag clear its name is never looked
    // at.
    if (!s.dataFileName.empty()) {
      h.file = plat::CreateFile(s.dataFileName.c_str(), plat::kGenericRead, plat::kFileShareRead,
                                plat::kOpenExisting, 0);
      if (h.file == kInvalidHandleValue) {
        io.Log(plat::Format("ERROR : CANNOT OPEN file %s", s.dataFileName.c_str()));
        return kLoopDataFileFailed;
      }
      plat::SetFilePointer(h.file, 0, nullptr, plat::kFileBegin);
    }
  }

  int failures = 0;
  // A count of zero or less skips the loop and still returns kLoopDone.
  for (int i = 0; i < s.iterationCount; ++i) {
    uint32_t written = 0;
    if (s.writeFlag) {
      if (h.file != kInvalidHandleValue) {
        uint32_t got = 0;
        // Clearing first means a file shorter than writeSize is padded with zeros: a 9-byte file
        // with a writeSize of 16 sends 7 zero bytes at the end, not leftovers.
        std::fill(writeBuffer.begin(), writeBuffer.end(), uint8_t{0});
        plat::ReadFile(h.file, writeBuffer.data(), s.writeSize, &got);
        // Rewinding makes each iteration send the start of the file again.
        plat::SetFilePointer(h.file, 0, nullptr, plat::kFileBegin);
      } else {
        // Without a file, each byte is the low 8 bits of the iteration number, so neighbouring
        // iterations differ and a late packet shows up; the pattern repeats after 256 iterations.
        std::fill(writeBuffer.begin(), writeBuffer.end(), static_cast<uint8_t>(i));
      }
      plat::WriteFile(h.out, writeBuffer.data(), s.writeSize, &written);
      io.Get_Running_Ticks();
      io.Log(plat::Format("<%s> W (%.4d) : request %.6d bytes -- %.6d bytes written\n",
                          outPipeName.c_str(), i, static_cast<int>(s.writeSize),
                          static_cast<int>(written)));
    }
    if (s.readFlag) {
      uint32_t got = 0;
      const bool read = plat::ReadFile(h.in, readBuffer.data(), s.readSize, &got);
      io.Get_Running_Ticks();
      io.Log(plat::Format("<%s> R (%.4d) : request %.6d bytes -- %.6d bytes read\n",
                          inPipeName.c_str(), i, static_cast<int>(s.readSize),
                          static_cast<int>(got)));
      if (s.writeFlag) {
        // Only the bytes present in both buffers are compared: 64 bytes read against a writeSize
        // of 128 compares and dumps 64.
        const uint32_t n = std::min(got, s.writeSize);
        // A read that failed or brought nothing has compared nothing.
        if (read && n != 0 && BuffersEqual(readBuffer.data(), writeBuffer.data(), n)) {
          io.Log("The Input & output are identical\n");
        } else {
          ++failures;
          io.Log("Dumping read buffer\n");
          io.DumpHex(readBuffer.data(), n);
          io.Log("Dumping write buffer\n");
          io.DumpHex(writeBuffer.data(), n);
        }
      }
    }
  }
  if (s.readFlag && s.writeFlag) {
    io.Log(plat::Format("The Failed times (Data Difference) is : %d", failures));
  }
  return kLoopDone;
}

}  // namespace zamble
