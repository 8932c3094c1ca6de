// The bytes a serial port has received and not yet handed out, shared by the
// port's reader thread (which adds under the buffer's lock) and the reads of
// the calling thread.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/sync.h"

namespace trellon {

class CSerialBuffer {
 public:
  CSerialBuffer() = default;
  virtual ~CSerialBuffer() = default;

  // Appending takes no lock; the reader thread holds it around the calls.
  void AddData(char byte);
  void AddData(const char* bytes, size_t length);
  size_t AddData(const std::string& text, size_t length);
  void AddData(const std::string& text);
  void Clear();

  // Hands out up to `count` bytes; the number handed out.
  size_t Read_N(std::string& out, size_t count, plat::Event& dataRead);
  // Hands out bytes up to and including `terminator`; true when it was met.
  bool Read_Upto(std::string& out, char terminator, plat::Event& dataRead);
  // Hands out every unread byte; true when `out` is not empty afterwards.
  bool Read_Available(std::string& out, plat::Event& dataRead);
  // Puts bytes handed out back in front of the unread ones, for a read that
  // gave up waiting for the rest.
  void PutBack(const std::string& bytes);

  void Lock() { m_lock.Enter(); }
  void Unlock() { m_lock.Leave(); }
  size_t Unread();
  // A copy of everything received since the buffer was last emptied.
  std::string Snapshot();

 private:
  void EmptyLocked();

  std::string m_data;
  plat::CriticalSection m_lock;
  size_t m_readPos = 0;
  size_t m_unread = 0;
};

}  // namespace trellon
