// The port primitives: thin, null-safe calls on the line behind a port handle. Which line that is
// (the native serial port or a plugged-in one) was settled when the port was opened.
#include "link/port.h"

namespace zq::link {

std::unique_ptr<SerialLine> OpenNativePort(const std::string& name) {
  PortOpenError ignored = PortOpenError::kNone;
  return OpenNativePortWithReason(name, ignored);
}

PortHandle OpenPort(const std::string& name, const PortOpener& opener) {
  if (!opener) return kInvalidPort;
  std::unique_ptr<SerialLine> line = opener(name);
  return line ? line.release() : kInvalidPort;
}

void SetupPort(PortHandle port) {
  if (port != kInvalidPort) port->Setup();
}

void SendBytes(PortHandle port, const std::uint8_t* bytes, std::size_t n) {
  if (port != kInvalidPort && n > 0) port->Send(bytes, n);
}

std::optional<std::uint8_t> ReceiveByte(PortHandle port) {
  if (port == kInvalidPort) return std::nullopt;
  return port->Receive();
}

std::optional<std::uint8_t> ReceiveWaitingByte(PortHandle port, int wait_ms) {
  if (port == kInvalidPort) return std::nullopt;
  return port->ReceiveWaiting(wait_ms);
}

std::optional<std::uint8_t> ReceiveSoonAfterSendByte(PortHandle port, int wait_us) {
  if (port == kInvalidPort) return std::nullopt;
  return port->ReceiveSoonAfterSend(wait_us);
}

bool SetPortBitRate(PortHandle port, int rate) { return port != kInvalidPort && port->SetBitRate(rate); }

int PortBitRate(PortHandle port) { return port == kInvalidPort ? kLineBitRate : port->BitRate(); }

bool PortLost(PortHandle port) { return port != kInvalidPort && port->Lost(); }

void ClosePort(PortHandle port) { delete port; }

}  // namespace zq::link
