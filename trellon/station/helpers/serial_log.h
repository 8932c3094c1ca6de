// The trace file of the serial-port component: a header naming the computer
// and the time, one line per call with the calling thread's id, the prefix
// and the time, and a footer when the log ends.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace trellon {

class CSerialLog {
 public:
  CSerialLog() = default;
  virtual ~CSerialLog();
  CSerialLog(const CSerialLog&) = delete;
  CSerialLog& operator=(const CSerialLog&) = delete;

  // Stores folder (with its trailing backslash), base name and prefix; the
  // first call opens folder + base + compact time + ".dmp", replacing it.
  void Open(const std::string& folder, const std::string& baseName, const std::string& prefix);
  void WriteLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

  bool IsOpen() const { return m_file != nullptr; }
  const std::string& FileName() const { return m_fileName; }
  void SetWriteToFile(bool flag) { m_writeToFile = flag; }

  // "%d/%d/%d  %d::%d::%d" and "%d%d%d_%d_%d_%d" of the local time now.
  static std::string LongTime();
  static std::string CompactTime();

 private:
  std::mutex m_lock;
  std::string m_computerName;
  FILE* m_file = nullptr;
  std::string m_prefix;
  std::string m_baseName;
  std::string m_folder;
  std::string m_fileName;
  bool m_writeToFile = true;
};

// The one log of the process, opened by the first port helper.
extern CSerialLog g_SerialLog;

// The calling thread's id as the log prints it.
int SerialThreadId();

}  // namespace trellon
