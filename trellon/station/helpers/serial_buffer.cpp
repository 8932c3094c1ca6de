/*
 * Keeps received bytes in one string, with a read position and a count of unread bytes; m_unread
 * equals m_data.size() - m_readPos between calls. Reads move the position forward without erasing,
 * and the string is emptied once everything has been handed out. The AddData overloads rely on the
 * caller holding the lock, while the other operations take it themselves. A read that empties the
 * buffer also resets the caller's event.
 */
#include "trellon/station/helpers/serial_buffer.h"

#include "trellon/station/helpers/serial_log.h"

namespace trellon {

void CSerialBuffer::AddData(char byte) {
  g_SerialLog.WriteLine("CSerialBuffer : (tid:%d) AddData(char) called ", SerialThreadId());
  m_data.push_back(byte);
  ++m_unread;
}

void CSerialBuffer::AddData(const char* bytes, size_t length) {
  g_SerialLog.WriteLine("CSerialBuffer : (tid:%d) AddData(char*,%d) called ", SerialThreadId(),
                        static_cast<int>(length));
  m_data.append(bytes, length);
  m_unread += length;
}

size_t CSerialBuffer::AddData(const std::string& text, size_t length) {
  g_SerialLog.WriteLine("CSerialBuffer : (tid:%d) AddData(%s,%d) called ", SerialThreadId(),
                        text.c_str(), static_cast<int>(length));
  // A length beyond the text is cut down: "abc" with length 10 adds 3 bytes.
  const size_t n = std::min(length, text.size());
  m_data.append(text, 0, n);
  m_unread += n;
  // The total now waiting, not the number just added.
  return m_unread;
}

void CSerialBuffer::AddData(const std::string& text) {
  g_SerialLog.WriteLine("CSerialBuffer : (tid:%d) AddData(%s) called ", SerialThreadId(),
                        text.c_str());
  m_data += text;
  m_unread += text.size();
}

// The caller must hold the lock; the three fields change together or the unread count no longer
// fits the string.
void CSerialBuffer::EmptyLocked() {
  m_data.clear();
  m_readPos = 0;
  m_unread = 0;
}

void CSerialBuffer::Clear() {
  plat::ScopedLock hold(m_lock);
  EmptyLocked();
}

size_t CSerialBuffer::Unread() {
  plat::ScopedLock hold(m_lock);
  return m_unread;
}

std::string CSerialBuffer::Snapshot() {
  plat::ScopedLock hold(m_lock);
  return m_data;
}

size_t CSerialBuffer::Read_N(std::string& out, size_t count, plat::Event& dataRead) {
  g_SerialLog.WriteLine("CSerialBuffer : (tid:%d) Read_N() called ", SerialThreadId());
  size_t n = 0;
  {
    plat::ScopedLock hold(m_lock);
    // With "hello" received and 2 bytes handed out, m_unread is 3, so a count of 10 yields n = 3
    // and empties the buffer.
    n = std::min(count, m_unread);
    out.append(m_data, m_readPos, n);
    m_readPos += n;
    m_unread -= n;
    if (m_unread == 0) {
      EmptyLocked();
      // Reset under the lock: done later, it could wipe out the signal for bytes added in between.
      dataRead.Reset();
    }
  }
  g_SerialLog.WriteLine("CSerialBuffer : (tid:%d) Read_N returned %d bytes (data:%s)  ",
                        SerialThreadId(), static_cast<int>(n), out.c_str());
  return n;
}

bool CSerialBuffer::Read_Upto(std::string& out, char terminator, plat::Event& dataRead) {
  g_SerialLog.WriteLine("CSerialBuffer : (tid:%d) Read_Upto called ", SerialThreadId());
  plat::ScopedLock hold(m_lock);
  if (m_unread < 1) return false;
  bool found = false;
  size_t copied = 0;
  // Without a terminator all unread bytes still move to out, so the next call can go on with the
  // same string. For "ab;cd" and ';' it hands out "ab;" and leaves 2 unread.
  while (m_readPos + copied < m_data.size()) {
    const char c = m_data[m_readPos + copied];
    out.push_back(c);
    ++copied;
    --m_unread;
    if (c == terminator) {
      found = true;
      break;
    }
  }
  m_readPos += copied;
  if (m_unread == 0) {
    EmptyLocked();
    dataRead.Reset();
  }
  return found;
}

bool CSerialBuffer::Read_Available(std::string& out, plat::Event& dataRead) {
  g_SerialLog.WriteLine("CSerialBuffer : (tid:%d) Read_Upto called ", SerialThreadId());
  {
    plat::ScopedLock hold(m_lock);
    // Only the bytes not handed out yet; those handed out are not repeated.
    out.append(m_data, m_readPos, std::string::npos);
    EmptyLocked();
    dataRead.Reset();
  }
  g_SerialLog.WriteLine("CSerialBuffer : (tid:%d) Read_Available returned (data:%s)  ",
                        SerialThreadId(), out.c_str());
  return !out.empty();
}

void CSerialBuffer::PutBack(const std::string& bytes) {
  if (bytes.empty()) return;
  plat::ScopedLock hold(m_lock);
  // Drops the part already handed out, then starts again at 0. With "abcd" and 3 bytes read,
  // putting back "abc" gives "abcd" again and an unread count of 1 + 3 = 4.
  m_data = bytes + m_data.substr(m_readPos);
  m_readPos = 0;
  m_unread += bytes.size();
}

}  // namespace trellon
