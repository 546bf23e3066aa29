#pragma once
// The serial port primitives through which the phases of a run talk to the board.
//
// A port handle names one open line. Backends: the native serial port (POSIX termios or Win32,
// chosen at build time) and any other line a caller plugs in through a PortOpener, such as the
// in-process simulated board. A port that the system takes away while it is open (the adapter is
// unplugged, the other end of the line hangs up) is its own outcome, Lost(), apart from a time-out:
// from then on every write goes nowhere and every read ends at once without a byte. Other errors of
// writes and reads are not reported: a failed write shows up as a missing or wrong answer byte, and
// a failed read is the same as a time-out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zq::link {

// Every one-byte read waits at most this long: 10 ms per byte asked for plus 5000 ms.
inline constexpr int kAnswerTimeoutMs = 5010;
// The rate of the fixed line settings, at which every line runs after Setup.
inline constexpr int kLineBitRate = 9600;

// One open serial line.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Applies the fixed line settings (9600 bit/s, 8N1, raw, no flow control, RTS toggling, DTR off)
  // and the answer time-out. Results are not examined.
  virtual void Setup() = 0;
  // Writes n bytes in order and returns once the driver has taken them.
  virtual void Send(const std::uint8_t* bytes, std::size_t n) = 0;
  // One byte, or none when nothing arrived within the answer time-out or the read failed. The wait
  // starts once the bytes written have left the port.
  virtual std::optional<std::uint8_t> Receive() = 0;
  // A byte that is already waiting or arrives within `wait_ms` (0: only one already waiting), or
  // none; as with Receive, the wait starts once the bytes written have left the port. The phases
  // use it to notice a byte that no one asked for; it never waits longer.
  virtual std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) = 0;
  // A byte that arrived within `wait_us` microseconds of the end of the last Send (or was already
  // waiting then), or none. It does not wait for the bytes written to leave: it tells a byte that
  // came while they were still on their way. A byte that this program only looks at after the wait
  // has ended (it was held up) is left for Receive, since it may have come later. Lines that cannot
  // tell when a byte came say none.
  virtual std::optional<std::uint8_t> ReceiveSoonAfterSend(int /*wait_us*/) { return std::nullopt; }
  // Runs the line at `rate` bit/s from now on (after the bytes already written have left); false
  // when the port cannot take that rate exactly. Lines that only know the fixed settings refuse.
  virtual bool SetBitRate(int /*rate*/) { return false; }
  // The rate the line runs at: kLineBitRate until SetBitRate has changed it.
  virtual int BitRate() const { return kLineBitRate; }
  // True once a read or a write has found the port gone (see above); it stays so. Lines that cannot
  // be taken away say false.
  virtual bool Lost() const { return false; }
};

// The handle passed from the Send command to each phase; kInvalidPort means the open failed.
using PortHandle = SerialLine*;
inline constexpr PortHandle kInvalidPort = nullptr;

// Opens the line that a port name names, or returns null on any failure.
using PortOpener = std::function<std::unique_ptr<SerialLine>(const std::string& name)>;

// Why the native backend could not open a port (for a caller that explains more than the fixed
// "Error opening" message).
enum class PortOpenError {
  kNone,
  kNoSuchPort,        // the name leads to no device
  kBusy,              // another program holds the port
  kPermissionDenied,  // the user may not use the device
  kNotASerialPort,    // the name leads to something that is not a serial port (a file, a folder)
  kNameTooLong,       // the system refuses the name for its length
  kOther,
};

// The native backend of this build.
std::unique_ptr<SerialLine> OpenNativePort(const std::string& name);
// The same; on failure `why` says why (each backend maps its system's errors).
std::unique_ptr<SerialLine> OpenNativePortWithReason(const std::string& name, PortOpenError& why);

// What tells two port names apart on this system: names that reach the same device (the same name
// twice, "COM1" and the device it stands for, two links to one device) give the same identity.
std::string PortIdentity(const std::string& name);

// Opens the named port through the opener (the native backend unless a caller plugs in another).
PortHandle OpenPort(const std::string& name, const PortOpener& opener = OpenNativePort);
void SetupPort(PortHandle port);
void SendBytes(PortHandle port, const std::uint8_t* bytes, std::size_t n);
std::optional<std::uint8_t> ReceiveByte(PortHandle port);
// A byte already waiting or arriving within `wait_ms`, or none (also for the invalid handle).
std::optional<std::uint8_t> ReceiveWaitingByte(PortHandle port, int wait_ms);
// A byte that came within `wait_us` of the end of the last send, or none (also for the invalid
// handle).
std::optional<std::uint8_t> ReceiveSoonAfterSendByte(PortHandle port, int wait_us);
// Changes the line's bit rate; false when the port cannot take it (or for the invalid handle).
bool SetPortBitRate(PortHandle port, int rate);
// The line's bit rate now (kLineBitRate for the invalid handle).
int PortBitRate(PortHandle port);
// True once the port has been found gone (false for the invalid handle).
bool PortLost(PortHandle port);
// Releases the port; the handle is invalid afterwards.
void ClosePort(PortHandle port);

}  // namespace zq::link
