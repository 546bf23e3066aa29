// The native serial port on Windows: synchronous, non-overlapped kernel32 calls on a COM device.
//
// The line settings go in one DCB with RTS in toggle mode. Some drivers refuse toggle mode (Wine
// does, with ERROR_BAD_COMMAND, and so do some USB-serial drivers), and a refused DCB is not applied
// at all: the port would keep whatever its previous user left, XON/XOFF included, and the bytes 0x11
// and 0x13 would vanish from the line. The settings then go in again with RTS under our control, and
// RTS is raised before a frame and dropped once it has been sent, as the toggle mode would. Whichever
// DCB is taken, flow control is off and DTR is held off. Input that was waiting before the port was
// ours is discarded after setup: a byte sent before this run began is never an answer. Before every
// wait for a byte the bytes written drain (FlushFileBuffers), in either RTS mode, so that a wait is
// never cut short by the time its own bytes spend on the wire. A read, a write or a status query
// that fails with an error saying that the device has gone (win32_port_errors.h) makes the line
// lost: a USB adapter unplugged is no time-out.
#include <windows.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

#include "link/port.h"
#include "link/port_names.h"
#include "link/win32_port_errors.h"

namespace zq::link {

bool Win32PortGone(unsigned long error) {
  switch (error) {
    case ERROR_BAD_COMMAND:           // the device no longer takes requests (USB-serial drivers, unplugged)
    case ERROR_DEVICE_REMOVED:        // the device was removed
    case ERROR_DEVICE_NOT_CONNECTED:  // the device is not connected
    case ERROR_OPERATION_ABORTED:     // the driver aborted the request as the device went away
    case ERROR_ACCESS_DENIED:         // after a successful open: the handle's device is gone
    case ERROR_GEN_FAILURE:           // the device does not function
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NOT_READY:
    case ERROR_INVALID_HANDLE: return true;
    default: return false;
  }
}

namespace {

// The DCB bit fields as one word: fBinary (bit 0) and fRtsControl = RTS_CONTROL_TOGGLE (bits 12-13);
// no parity check, no CTS/DSR/XON/XOFF flow control, DTR disabled, received 0x00 bytes and bytes with
// errors delivered unchanged, no abort on line errors.
constexpr DWORD kDcbFlags = 0x3001;
// The same with fRtsControl = RTS_CONTROL_ENABLE, for drivers that refuse toggle mode.
constexpr DWORD kDcbFlagsOwnRts = 0x1001;
// The bit fields follow DCBlength and BaudRate as the record's third DWORD.
static_assert(offsetof(DCB, wReserved) == 3 * sizeof(DWORD), "DCB bit fields are not the third word");

DCB LineSettings(DWORD flags) {
  DCB dcb;
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 9600;
  std::memcpy(reinterpret_cast<unsigned char*>(&dcb) + 2 * sizeof(DWORD), &flags, sizeof flags);
  // With all flow control off these take no part in the link, but the driver checks them: the
  // limits must fit its queue and the XON and XOFF characters must differ.
  dcb.XonLim = 256;
  dcb.XoffLim = 256;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.ErrorChar = 0;
  dcb.EofChar = 0x1A;
  dcb.EvtChar = 0;
  return dcb;
}

class Win32SerialLine final : public SerialLine {
 public:
  explicit Win32SerialLine(HANDLE handle) : handle_(handle) {}
  ~Win32SerialLine() override {
    Drain();
    CloseHandle(handle_);
  }
  Win32SerialLine(const Win32SerialLine&) = delete;
  Win32SerialLine& operator=(const Win32SerialLine&) = delete;

  void Setup() override {
    DCB dcb = LineSettings(kDcbFlags);
    if (!SetCommState(handle_, &dcb)) {
      dcb = LineSettings(kDcbFlagsOwnRts);
      SetCommState(handle_, &dcb);
      own_rts_ = true;
      EscapeCommFunction(handle_, CLRRTS);
    }
    // Output that a previous user's XOFF left stopped goes on.
    EscapeCommFunction(handle_, SETXON);

    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = 500;
    timeouts.ReadTotalTimeoutMultiplier = 10;
    timeouts.ReadTotalTimeoutConstant = 5000;  // one byte: 10 * 1 + 5000 = kAnswerTimeoutMs
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(handle_, &timeouts);

    PurgeComm(handle_, PURGE_RXCLEAR);
    rate_ = kLineBitRate;
  }

  void Send(const std::uint8_t* bytes, std::size_t n) override {
    if (lost_) return;
    if (own_rts_ && !rts_asserted_) rts_asserted_ = EscapeCommFunction(handle_, SETRTS) != 0;
    unsent_ = true;
    DWORD written = 0;
    if (!WriteFile(handle_, bytes, static_cast<DWORD>(n), &written, nullptr)) Failed();
    QueryPerformanceCounter(&sent_at_);
  }

  // Any rate the driver takes goes in the DCB as a number; the driver refuses the ones it cannot
  // make. FlushFileBuffers lets the bytes written so far leave at the old rate first.
  bool SetBitRate(int rate) override {
    Drain();
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (rate <= 0 || !GetCommState(handle_, &dcb)) return false;
    dcb.BaudRate = static_cast<DWORD>(rate);
    if (!SetCommState(handle_, &dcb)) return false;
    if (!GetCommState(handle_, &dcb) || dcb.BaudRate != static_cast<DWORD>(rate)) return false;
    rate_ = rate;
    return true;
  }

  int BitRate() const override { return rate_; }

  bool Lost() const override { return lost_; }

  std::optional<std::uint8_t> Receive() override {
    Drain();
    return ReadOne();
  }

  // Polls the driver's input count for at least `wait_ms`; only a byte known to be there is read,
  // so the answer time-outs set up for Receive never come into play. Timed on the performance
  // counter: the tick count moves in steps of about 16 ms, so a wait of 10 ms timed on it could end
  // at once (and a board still switching its rate would miss the next frame).
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override {
    Drain();
    LARGE_INTEGER frequency;
    LARGE_INTEGER start;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const LONGLONG end = start.QuadPart + frequency.QuadPart * (wait_ms < 0 ? 0 : wait_ms) / 1000;
    for (;;) {
      if (const std::optional<bool> waiting = ByteWaiting(); !waiting) {
        return std::nullopt;
      } else if (*waiting) {
        return ReadOne();
      }
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      if (now.QuadPart >= end) return std::nullopt;
      Sleep(1);
    }
  }

  // The driver's input count, timed on the performance counter (the tick count moves in steps of
  // about 16 ms, longer than the waits asked for here). Where Sleep(1) sleeps longer than the wait,
  // a byte is seen late and left for Receive: the look errs on the side of "no early byte".
  std::optional<std::uint8_t> ReceiveSoonAfterSend(int wait_us) override {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const LONGLONG end = sent_at_.QuadPart + frequency.QuadPart * wait_us / 1000000;
    for (;;) {
      const std::optional<bool> waiting = ByteWaiting();
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      if (!waiting || now.QuadPart > end) return std::nullopt;  // a byte seen late may have come late
      if (*waiting) return ReadOne();
      Sleep(1);
    }
  }

 private:
  // One ReadFile of one byte: the byte, or none after the answer time-out.
  std::optional<std::uint8_t> ReadOne() {
    if (lost_) return std::nullopt;
    std::uint8_t byte = 0;
    DWORD read = 0;
    if (!ReadFile(handle_, &byte, 1, &read, nullptr)) Failed();
    if (read == 1) return byte;
    return std::nullopt;
  }

  // True when the driver holds a received byte; none when the port cannot be asked.
  std::optional<bool> ByteWaiting() {
    if (lost_) return std::nullopt;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) {
      Failed();
      return std::nullopt;
    }
    return status.cbInQue > 0;
  }

  // After a call that failed: the line is lost when the error says the device has gone.
  void Failed() {
    if (Win32PortGone(GetLastError())) lost_ = true;
  }

  // Waits until the bytes written have left the port (FlushFileBuffers), then drops RTS if this
  // program raised it.
  void Drain() {
    if (unsent_) {
      FlushFileBuffers(handle_);
      unsent_ = false;
    }
    if (rts_asserted_) {
      EscapeCommFunction(handle_, CLRRTS);
      rts_asserted_ = false;
    }
  }

  HANDLE handle_;
  bool own_rts_ = false;       // the driver refused toggle mode: Send and Receive move RTS
  bool rts_asserted_ = false;  // RTS is up for bytes not yet known to have left
  bool unsent_ = false;        // bytes were written since the last drain
  bool lost_ = false;          // a call failed with an error that says the device has gone
  int rate_ = kLineBitRate;
  LARGE_INTEGER sent_at_{};  // performance counter when the last Send returned
};

// Windows reports a port held by another program as ERROR_ACCESS_DENIED (or a sharing violation):
// for a serial port that is by far the usual cause, so it reads as busy.
PortOpenError FromOpenError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return PortOpenError::kNoSuchPort;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return PortOpenError::kBusy;
    case ERROR_DIRECTORY: return PortOpenError::kNotASerialPort;  // a folder
    case ERROR_FILENAME_EXCED_RANGE: return PortOpenError::kNameTooLong;
    default: return PortOpenError::kOther;
  }
}

}  // namespace

// Windows port names do not tell letter case apart, and "\\.\COM1" is COM1 itself.
std::string PortIdentity(const std::string& name) {
  std::string id = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return id;
}

std::unique_ptr<SerialLine> OpenNativePortWithReason(const std::string& name, PortOpenError& why) {
  why = PortOpenError::kNone;
  const std::string path = Win32DevicePath(name);
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    why = FromOpenError(GetLastError());
    return nullptr;
  }
  return std::make_unique<Win32SerialLine>(handle);
}

}  // namespace zq::link
