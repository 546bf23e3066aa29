#pragma once
// The serial port primitives through which the three phases of a run talk to the board.
//
// A port handle names one open line. Backends: the native serial port (POSIX termios or Win32,
// chosen at build time) and any other line a caller plugs in through a PortOpener, such as the
// in-process simulated board. Errors of writes and reads are not reported: a failed write shows up
// as a missing or wrong answer byte, and a failed read is the same as a time-out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zq::link {

// Every one-byte read waits at most this long: 10 ms per byte asked for plus 5000 ms.
inline constexpr int kAnswerTimeoutMs = 5010;

// One open serial line.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Applies the fixed line settings (9600 bit/s, 8N1, raw, no flow control, RTS toggling, DTR off)
  // and the answer time-out. Results are not examined.
  virtual void Setup() = 0;
  // Writes n bytes in order and returns once the driver has taken them.
  virtual void Send(const std::uint8_t* bytes, std::size_t n) = 0;
  // One byte, or none when nothing arrived within the answer time-out or the read failed.
  virtual std::optional<std::uint8_t> Receive() = 0;
};

// The handle passed from the Send command to each phase; kInvalidPort means the open failed.
using PortHandle = SerialLine*;
inline constexpr PortHandle kInvalidPort = nullptr;

// Opens the line that a port name names, or returns null on any failure.
using PortOpener = std::function<std::unique_ptr<SerialLine>(const std::string& name)>;

// The native backend of this build.
std::unique_ptr<SerialLine> OpenNativePort(const std::string& name);

// Opens the named port through the opener (the native backend unless a caller plugs in another).
PortHandle OpenPort(const std::string& name, const PortOpener& opener = OpenNativePort);
void SetupPort(PortHandle port);
void SendBytes(PortHandle port, const std::uint8_t* bytes, std::size_t n);
std::optional<std::uint8_t> ReceiveByte(PortHandle port);
// Releases the port; the handle is invalid afterwards.
void ClosePort(PortHandle port);

}  // namespace zq::link
