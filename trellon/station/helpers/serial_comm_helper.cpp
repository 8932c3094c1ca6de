/*
 * Runs a serial port with a background reader thread, while callers read from a shared buffer.
 * Open sets up the port and starts the thread; Activate must follow before reads and writes are
 * accepted. The thread drains the port into m_buffer and signals m_dataRead, and the waiting reads
 * take from the buffer and sleep on that event when it holds too little. Bytes that arrive while
 * the helper is not active are thrown away. Close ends the thread before the port and the events
 * are released.
 */
#include "trellon/station/helpers/serial_comm_helper.h"

#include <new>

#include "platform/base/last_error.h"
#include "platform/base/trace.h"
#include "trellon/station/helpers/serial_log.h"

namespace trellon {
namespace {

constexpr size_t kEventRecordBytes = 1;

}  // namespace

CSerialCommHelper::CSerialCommHelper() {
  g_SerialLog.Open("c:\\Temp\\", "SerialIO", "ZQSERIAL:");
}

CSerialCommHelper::~CSerialCommHelper() {
  // A helper destroyed while its port is open stops its reader first, so
  // the thread never runs on a destroyed helper.
  if (m_thread || m_port) Close();
  m_state = kDestroyed;
}

HRESULT CSerialCommHelper::Open(const std::string& portName, uint32_t baudRate, uint8_t parity,
                                uint8_t stopBits, uint8_t byteSize) {
  // Made before the reader starts, because the reader signals it and the reads wait on it.
  m_dataRead = std::make_unique<plat::Event>(false, false);
  uint32_t error = 0;
  m_port = plat::dev::OpenSerialPort(portName, &error);
  if (!m_port) {
    g_SerialLog.WriteLine("CSerialCommHelper : Failed to open COM Port Reason: %d",
                          static_cast<int>(error));
    CloseHandles();
    return kEFail;
  }
  g_SerialLog.WriteLine("CSerialCommHelper : COM port opened successfully");
  if (!m_port->SetCommMask(plat::dev::kEvRxChar | plat::dev::kEvTxEmpty)) {
    g_SerialLog.WriteLine("CSerialCommHelper : Failed to Set Comm Mask Reason: %d",
                          static_cast<int>(plat::GetLastError()));
    CloseHandles();
    return kEFail;
  }
  g_SerialLog.WriteLine("CSerialCommHelper : SetCommMask() success");
  plat::dev::SerialSettings dcb;
  // The present settings are fetched first, so fields not assigned below keep the port's own
  // values.
  if (!m_port->GetCommState(&dcb)) {
    g_SerialLog.WriteLine("CSerialCommHelper : Failed to Get Comm State Reason: %d",
                          static_cast<int>(plat::GetLastError()));
    CloseHandles();
    return kEFail;
  }
  dcb.baudRate = baudRate;
  dcb.byteSize = byteSize;
  dcb.parity = parity;
  // 1 and 2 mean one and two stop bits; any other number, 0 included, selects one and a half.
  dcb.stopBits = stopBits == 1   ? plat::dev::kOneStopBit
                 : stopBits == 2 ? plat::dev::kTwoStopBits
                                 : plat::dev::kOne5StopBits;
  dcb.dsrSensitivity = false;
  dcb.dtrControlEnable = true;
  dcb.outxDsrFlow = false;
  if (!m_port->SetCommState(dcb)) {
    g_SerialLog.WriteLine("CSerialCommHelper : Failed to Set Comm State Reason: %d",
                          static_cast<int>(plat::GetLastError()));
    CloseHandles();
    return kEFail;
  }
  g_SerialLog.WriteLine(
      "CSerialCommHelper : Current Settings, (Baud Rate %d; Parity %d; Byte Size %d; Stop Bits %d",
      static_cast<int>(dcb.baudRate), dcb.parity, dcb.byteSize, dcb.stopBits);
  // The reader drains the port until a read yields nothing, and does so under the buffer lock; a
  // read that waited for data would hold up every caller that needs the buffer.
  if (!m_port->SetReadReturnsAtOnce()) {
    g_SerialLog.WriteLine("CSerialCommHelper :  Error setting time-outs. %d",
                          static_cast<int>(plat::GetLastError()));
    CloseHandles();
    return kEFail;
  }
  // Both events must exist before the thread starts, since it uses them at once.
  m_terminate = std::make_unique<plat::Event>(false, false);
  m_threadStarted = std::make_unique<plat::Event>(false, false);
  m_thread = plat::Thread::Start([this] { ReaderThread(); });
  if (!m_thread) {
    CloseHandles();
    return kEFail;
  }
  // The reader signals this event through the member, so it can be dropped only after the signal
  // has come.
  plat::WaitForSingle(*m_threadStarted, plat::kInfinite);
  m_threadStarted.reset();
  m_connected = true;
  // Open but not active yet: until Activate is called the reader discards what arrives.
  m_state = kOpen;
  return kSOk;
}

HRESULT CSerialCommHelper::Activate() {
  // Only an open port can be active: before a successful Open and after
  // Close there is no port to read or write.
  if (!isPortOpen()) return kEFail;
  m_state = kActive;
  return kSOk;
}

// The port and the thread stay up. The reader goes on draining the port but drops the bytes, and
// Activate turns delivery on again.
HRESULT CSerialCommHelper::Deactivate() {
  m_state = kInactive;
  return kSOk;
}

void CSerialCommHelper::SetDataReadEvent() {
  // The event exists only from Open until CloseHandles.
  if (m_dataRead) m_dataRead->Set();
}

// Runs on its own thread until Close sets m_terminate or a port read fails. Each wake-up drains
// the port completely into the buffer and then signals the waiting reads once for the whole batch.
void CSerialCommHelper::ReaderThread() {
  plat::Event& portEvent = m_port->CommEvent();
  m_threadStarted->Set();
  bool running = true;
  while (running) {
    // Either event ends the wait; kWaitObject0 stands for the first in the list, m_terminate, so
    // anything else leads on to the port.
    if (plat::WaitForMultiple({m_terminate.get(), &portEvent}, false, plat::kInfinite) ==
        plat::kWaitObject0) {
      return;
    }
    // Reset before reading, so bytes that arrive meanwhile signal again.
    portEvent.Reset();
    size_t count = 0;
    // Held for the whole drain because AddData takes no lock itself.
    m_buffer.Lock();
    for (;;) {
      uint8_t byte = 0;
      size_t done = 0;
      if (!m_port->Read(&byte, kEventRecordBytes, &done)) {
        // Ends the thread after this pass; bytes already drained are still announced below.
        running = false;
        break;
      }
      if (done == 0) break;
      const char c = static_cast<char>(byte);
      m_buffer.AddData(&c, 1);
      ++count;
    }
    // Drops everything in the buffer, older unread bytes included, and the zero count suppresses
    // the signal. Clear enters the lock this thread already holds, so the lock has to be
    // re-entrant.
    if (m_state != kActive) {
      m_buffer.Clear();
      count = 0;
    }
    m_buffer.Unlock();
    g_SerialLog.WriteLine("ZQSerial: Q Unlocked:");
    if (count > 0) {
      // Snapshot takes the lock itself and may hold more than this batch, or less if a read got in
      // first, so its length need not match count.
      const std::string copy = m_buffer.Snapshot();
      g_SerialLog.WriteLine(
          "CSerialCommHelper(worker thread):  SetDataReadEvent() len:{%d} data:{%s}",
          static_cast<int>(count), copy.c_str());
      SetDataReadEvent();
    }
  }
}

HRESULT CSerialCommHelper::Write(const char* bytes, size_t length) {
  if (m_state != kActive || !isPortOpen()) return kEFail;
  std::string text(bytes, length);
  plat::TraceString(text);
  size_t done = 0;
  const bool written = m_port->Write(reinterpret_cast<const uint8_t*>(bytes), length, &done);
  g_SerialLog.WriteLine("ZQSerial:Writing:{%s} len:{%d}", text.c_str(), static_cast<int>(length));
  // A failed or short write did not put the bytes on the line.
  if (!written || done != length) {
    g_SerialLog.WriteLine("CSerialCommHelper : Write failed (%d of %d bytes) Last Error: %d",
                          static_cast<int>(done), static_cast<int>(length),
                          static_cast<int>(plat::GetLastError()));
    return kEFail;
  }
  return kSOk;
}

// All or nothing: out gets exactly count bytes, or is emptied on a timeout. With 3 bytes buffered
// and a count of 5, it takes 3, waits, then asks for the other 2. timeoutMs limits each wait, not
// the whole call, so bytes that trickle in can stretch it.
HRESULT CSerialCommHelper::Read_N(std::string& out, size_t count, uint32_t timeoutMs) {
  if (m_state != kActive || !isPortOpen()) return kEFail;
  try {
    const int n = static_cast<int>(count);
    g_SerialLog.WriteLine("CSerialCommHelper : CSerialCommHelper : Read_N called for %d bytes", n);
    g_SerialLog.WriteLine("CSerialCommHelper : CSerialCommHelper : Read_N (%d) locking the queue  ",
                          n);
    std::string text;
    size_t taken = m_buffer.Read_N(text, count, *m_dataRead);
    while (taken < count) {
      g_SerialLog.WriteLine(
          "CSerialCommHelper : CSerialCommHelper : Read_N (%d) making blocking read() ", n);
      if (plat::WaitForSingle(*m_dataRead, timeoutMs) == plat::kWaitTimeout) {
        g_SerialLog.WriteLine(
            "CSerialCommHelper : CSerialCommHelper : Read_N (%d) timed out in blocking read", n);
        // The bytes taken so far stay for the next read.
        m_buffer.PutBack(text);
        out.clear();
        return kEFail;
      }
      g_SerialLog.WriteLine(
          "CSerialCommHelper : CSerialCommHelper : Read_N (%d) Woke Up from WaitXXX() locking Q",
          n);
      // May add nothing when the signal belonged to bytes already taken; the loop then simply
      // waits again.
      taken += m_buffer.Read_N(text, count - taken, *m_dataRead);
      g_SerialLog.WriteLine(
          "CSerialCommHelper : CSerialCommHelper : Read_N (%d) Woke Up from WaitXXX() Unlocking "
          "Q",
          n);
      if (taken >= count) {
        g_SerialLog.WriteLine(
            "CSerialCommHelper : CSerialCommHelper : Read_N (%d) Woke Up from WaitXXX() Done "
            "reading ",
            n);
      }
    }
    // out is assigned only when the count is complete, so callers do not see a partial result.
    out = text;
    return kSOk;
  } catch (const std::bad_alloc&) {
    g_SerialLog.WriteLine("CSerialCommHelper Unhandled exception");
    return kEFail;
  }
}

// Collects in text across wake-ups, because each buffer read appends what it found even without
// the terminator. The terminator is part of the result: "OK;" with ';' returns all three
// characters, and bytes after it stay buffered. As in Read_N, the time limit starts anew with each
// wait.
HRESULT CSerialCommHelper::Read_Upto(std::string& out, char terminator, uint32_t timeoutMs) {
  if (m_state != kActive || !isPortOpen()) return kEFail;
  try {
    g_SerialLog.WriteLine("CSerialCommHelper : CSerialCommHelper: Read_Upto called  ");
    std::string text;
    if (m_buffer.Read_Upto(text, terminator, *m_dataRead)) {
      out = text;
      return kSOk;
    }
    for (;;) {
      g_SerialLog.WriteLine(
          "CSerialCommHelper : CSerialCommHelper : Read_Upto () making blocking read call  ");
      if (plat::WaitForSingle(*m_dataRead, timeoutMs) == plat::kWaitTimeout) {
        g_SerialLog.WriteLine(
            "CSerialCommHelper : CSerialCommHelper : Read_Upto () timed out in blocking read");
        // The unfinished piece goes back in front of later bytes, so the next read gets it from
        // its beginning.
        m_buffer.PutBack(text);
        out.clear();
        return kEFail;
      }
      if (m_buffer.Read_Upto(text, terminator, *m_dataRead)) {
        out = text;
        g_SerialLog.WriteLine(
            "CSerialCommHelper : CSerialCommHelper: Read_Upto WaitForSingleObject  "
            "data:{%s}len:{%d}",
            out.c_str(), static_cast<int>(out.size()));
        return kSOk;
      }
      g_SerialLog.WriteLine(
          "CSerialCommHelper : CSerialCommHelper: Read_Upto WaitForSingleObject  not FOUND ");
    }
  } catch (const std::bad_alloc&) {
    g_SerialLog.WriteLine("CSerialCommHelperUnhandled exception");
    return kEFail;
  }
}

// Does not wait for data. An empty buffer still gives kSOk with an empty out, so the caller has to
// look at out to learn whether anything came.
HRESULT CSerialCommHelper::ReadAvailable(std::string& out) {
  if (m_state != kActive || !isPortOpen()) return kEFail;
  try {
    std::string text;
    m_buffer.Read_Available(text, *m_dataRead);
    out = text;
    return kSOk;
  } catch (const std::bad_alloc&) {
    g_SerialLog.WriteLine("CSerialCommHelper Unhandled exception in ReadAvailable()");
    return kEFail;
  }
}

// Call only when the reader has ended or was not started, since it uses these objects. It copes
// with a partly built set, which the failure exits of Open depend on: resetting an empty pointer
// does nothing, and the port is tested first.
void CSerialCommHelper::CloseHandles() {
  m_terminate.reset();
  m_threadStarted.reset();
  m_dataRead.reset();
  if (m_port && !m_port->Close()) {
    g_SerialLog.WriteLine("CSerialCommHelper : Failed to open Close Handle %d :Last Error: %d", 0,
                          static_cast<int>(plat::GetLastError()));
  }
  m_port.reset();
}

// Also succeeds when nothing is open, as the thread and the port are tested before use.
HRESULT CSerialCommHelper::Close() {
  m_connected = false;
  if (m_thread) {
    // Signal, join, then release: the reader waits on both m_terminate and the port's event, so
    // neither may go away before Join returns.
    m_terminate->Set();
    m_thread->Join();
    m_thread.reset();
  }
  CloseHandles();
  m_state = kReady;
  return kSOk;
}

}  // namespace trellon
