/*
 * Writes the serial trace file: Open creates it with a header, WriteLine appends one line per
 * call, and the destructor adds the footer and closes it. One mutex covers Open and WriteLine, so
 * lines from several threads do not mix.
 */
#include "trellon/station/helpers/serial_log.h"

#include <unistd.h>

#include <cstdarg>

#include "platform/base/clock.h"
#include "platform/base/host_names.h"
#include "platform/device/host_file.h"

namespace trellon {

CSerialLog g_SerialLog;

namespace {

constexpr size_t kMessageMax = 8023;
const std::string kRule(102, '-');

}  // namespace

int SerialThreadId() {
  return static_cast<int>(gettid());
}

std::string CSerialLog::LongTime() {
  plat::LocalTime t = plat::GetLocalTime();
  char text[64];
  snprintf(text, sizeof text, "%d/%d/%d  %d::%d::%d", t.month, t.day, t.year, t.hour, t.minute,
           t.second);
  return text;
}

// The fields are not padded with zeros: 7 March 2024 at 09:05:02 gives "372024_9_5_2".
std::string CSerialLog::CompactTime() {
  plat::LocalTime t = plat::GetLocalTime();
  char text[64];
  snprintf(text, sizeof text, "%d%d%d_%d_%d_%d", t.month, t.day, t.year, t.hour, t.minute,
           t.second);
  return text;
}

void CSerialLog::Open(const std::string& folder, const std::string& baseName,
                      const std::string& prefix) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_folder = folder;
  m_baseName = baseName;
  m_prefix = prefix;
  std::string name;
  m_computerName = plat::GetComputerName(name) ? name.substr(0, 15) : std::string("unknown");
  // A repeated Open stops here: later lines carry the new prefix but still go to the first file.
  if (m_file) return;
  m_fileName = m_folder + m_baseName + CompactTime() + ".dmp";
  m_file = fopen(plat::HostPath(m_fileName).c_str(), "wb");
  if (!m_file) return;  // the log stays closed and drops its lines
  fprintf(m_file, "Starting log on computer: %s at %s\r\n", m_computerName.c_str(),
          LongTime().c_str());
  fprintf(m_file, "%s\r\n\r\n", kRule.c_str());
  fflush(m_file);
}

void CSerialLog::WriteLine(const char* format, ...) {
  char message[kMessageMax + 1];
  va_list args;
  va_start(args, format);
  // Formatted before the lock is taken; text beyond kMessageMax characters is cut off.
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_writeToFile || !m_file) return;
  fprintf(m_file, "[%d] %s     %s     %s\r\n", SerialThreadId(), m_prefix.c_str(),
          LongTime().c_str(), message);
  // Flushing after each line hands it to the system, so it survives a crash of the program.
  fflush(m_file);
}

CSerialLog::~CSerialLog() {
  if (!m_file) return;
  fprintf(m_file, "\r\nLogging Ended :  at %s\r\n%s\r\n", LongTime().c_str(), kRule.c_str());
  fclose(m_file);
  m_file = nullptr;
}

}  // namespace trellon
