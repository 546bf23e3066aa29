// The native serial port on POSIX systems (termios).
//
// The port is held exclusively: TIOCEXCL refuses further opens of the terminal by other users, and
// a non-blocking flock refuses them even for root, which TIOCEXCL lets through. The line runs raw
// at 9600 bit/s, 8N1, without flow control or any character processing, so every byte value passes
// unchanged both ways. DTR is held off; RTS is asserted while bytes wait to be sent and released once
// they have drained (at the latest before an answer is awaited), as a half-duplex line driver on the
// board expects, like the toggle mode of other systems' serial drivers. Modem-line requests that
// the device rejects (a pseudo-terminal has no modem lines) are ignored, like every result of setup.
// The bytes written drain before every wait for a byte, whether RTS could be moved or not, so that
// a wait is never cut short by the time its own bytes spend on the wire.
// While the port is open the driver's low-latency mode is requested, so that an answer byte is not
// held back by a USB adapter's latency timer; the previous setting comes back at close, and so do
// the terminal settings the port had before it was opened. Input that is already waiting once the
// line is set up is discarded: a byte sent before this run began is never an answer.
// A port that goes away while open (a USB adapter unplugged: the driver hangs the terminal up; the
// other end of a pseudo-terminal closed) shows as a hang-up in poll and as EIO or ENXIO from a read
// or a write; the line is then lost, which is no time-out.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "link/deadline.h"
#include "link/line_rate.h"
#include "link/low_latency.h"
#include "link/port.h"
#include "link/port_names.h"

namespace zq::link {
namespace {

// An error of a read, a write or a drain that says the device has gone.
bool DeviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

constexpr short kHangUp = POLLHUP | POLLERR | POLLNVAL;

class PosixSerialLine final : public SerialLine {
 public:
  PosixSerialLine(int fd, const termios& saved_settings, std::optional<int> saved_serial_flags)
      : fd_(fd), saved_settings_(saved_settings), saved_serial_flags_(saved_serial_flags) {}
  ~PosixSerialLine() override {
    Drain();  // waits until the bytes written have left
    if (saved_serial_flags_) RestoreLowLatency(fd_, *saved_serial_flags_);
    tcsetattr(fd_, TCSANOW, &saved_settings_);
    ioctl(fd_, TIOCNXCL);
    close(fd_);  // also releases the flock
  }
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  void Setup() override {
    termios tio{};
    tcgetattr(fd_, &tio);
    tio.c_iflag = 0;                     // no break, parity, CR/NL or XON/XOFF handling on input
    tio.c_oflag = 0;                     // no output processing
    tio.c_lflag = 0;                     // no line editing, echo or signal characters
    tio.c_cflag = CS8 | CREAD | CLOCAL;  // 8 data bits, no parity, one stop bit, no flow control
    for (cc_t& c : tio.c_cc) c = _POSIX_VDISABLE;
    // Reads never block: Receive waits with poll and then takes what is there.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(fd_, TCSANOW, &tio);
    rate_ = kLineBitRate;
    ClearModemLine(TIOCM_DTR);
    ClearModemLine(TIOCM_RTS);
    // Bytes that came in before this run (late answers to an earlier one, line noise) go now.
    tcflush(fd_, TCIFLUSH);
  }

  // RTS goes up with the first byte written and comes down once the written bytes have drained,
  // before the answer is awaited: the bytes of one command frame go out without a gap between them.
  void Send(const std::uint8_t* bytes, std::size_t n) override {
    if (lost_) return;
    if (!rts_asserted_) rts_asserted_ = SetModemLine(TIOCM_RTS);
    unsent_ = true;
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = write(fd_, bytes + done, n - done);
      if (w > 0) {
        done += static_cast<std::size_t>(w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        const int ready = poll(&p, 1, kAnswerTimeoutMs);
        if (ready == 0 || (ready < 0 && errno != EINTR)) break;  // the line takes nothing more
        if (ready > 0 && (p.revents & POLLOUT) == 0 && (p.revents & kHangUp) != 0) {
          lost_ = true;
          break;
        }
      } else {
        if (w < 0 && DeviceGone(errno)) lost_ = true;
        break;  // any other failed write shows up as a missing or wrong answer
      }
    }
    sent_at_ = Deadline::Clock::now();
  }

  std::optional<std::uint8_t> Receive() override { return ReceiveWithin(kAnswerTimeoutMs); }

  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override { return ReceiveWithin(wait_ms); }

  std::optional<std::uint8_t> ReceiveSoonAfterSend(int wait_us) override {
    if (lost_) return std::nullopt;
    const Deadline::Clock::time_point end = sent_at_ + std::chrono::microseconds(wait_us);
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = end - Deadline::Clock::now();
      if (left < Deadline::Clock::duration::zero()) return std::nullopt;  // too late to tell
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      const int ready = ppoll(&p, 1, &wait, nullptr);
      if (ready < 0 && errno != EINTR) return std::nullopt;
      if (ready <= 0) continue;
      if ((p.revents & POLLIN) == 0) {  // hung up: nothing to read
        lost_ = (p.revents & kHangUp) != 0;
        return std::nullopt;
      }
      // Only a byte seen in time counts: one seen later may have come after the wait.
      if (Deadline::Clock::now() > end) return std::nullopt;
      std::uint8_t byte = 0;
      const ssize_t r = read(fd_, &byte, 1);
      if (r == 1) return byte;
      // Hung up with nothing left to read (the read says end of file), or the read failed so.
      if ((p.revents & kHangUp) != 0 || (r < 0 && DeviceGone(errno))) lost_ = true;
      return std::nullopt;
    }
  }

  // The bytes written so far leave at the old rate first.
  bool SetBitRate(int rate) override {
    Drain();
    if (!SetTerminalBitRate(fd_, rate)) return false;
    rate_ = rate;
    return true;
  }

  int BitRate() const override { return rate_; }

  bool Lost() const override { return lost_; }

 private:
  // One byte within `timeout_ms` (after the bytes written have drained), or none.
  std::optional<std::uint8_t> ReceiveWithin(int timeout_ms) {
    Drain();
    if (lost_) return std::nullopt;
    const Deadline deadline{std::chrono::milliseconds(timeout_ms)};
    bool hung_up = false;
    for (;;) {
      std::uint8_t byte = 0;
      const ssize_t r = read(fd_, &byte, 1);
      if (r == 1) return byte;
      if (r < 0 && errno != EINTR && errno != EAGAIN) {  // the read failed
        lost_ = DeviceGone(errno);
        return std::nullopt;
      }
      // The other end is gone and nothing is left to read: no answer will come.
      if (hung_up) {
        lost_ = true;
        return std::nullopt;
      }
      const int left = deadline.RemainingMs();
      if (left == 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, left);
      if (ready < 0 && errno != EINTR) return std::nullopt;
      if (ready > 0 && (p.revents & kHangUp) != 0) hung_up = true;
    }
  }

  // Waits until the bytes written have left the port, then releases RTS if it was raised. A device
  // that has no modem lines drains all the same.
  void Drain() {
    if (unsent_) {
      while (tcdrain(fd_) < 0) {
        if (errno == EINTR) continue;
        if (DeviceGone(errno)) lost_ = true;
        break;
      }
      unsent_ = false;
    }
    if (rts_asserted_) {
      ClearModemLine(TIOCM_RTS);
      rts_asserted_ = false;
    }
  }
  bool SetModemLine(int bit) { return ModemLine(TIOCMBIS, bit); }
  bool ClearModemLine(int bit) { return ModemLine(TIOCMBIC, bit); }
  // True when the device took the request.
  bool ModemLine(unsigned long request, int bit) {
    if (!modem_lines_) return false;
    if (ioctl(fd_, request, &bit) == 0) return true;
    if (errno == ENOTTY || errno == EINVAL) modem_lines_ = false;  // the device has none; stop asking
    return false;
  }

  int fd_;
  termios saved_settings_;                 // the terminal settings before the open
  std::optional<int> saved_serial_flags_;  // the driver's flags before low-latency mode, if changed
  bool modem_lines_ = true;
  bool rts_asserted_ = false;
  bool unsent_ = false;  // bytes were written since the last drain
  bool lost_ = false;    // the device has gone (see Lost)
  int rate_ = kLineBitRate;
  Deadline::Clock::time_point sent_at_ = Deadline::Clock::now();  // when the last Send returned
};

}  // namespace

namespace {

PortOpenError FromOpenErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV: return PortOpenError::kNoSuchPort;
    case EACCES:
    case EPERM: return PortOpenError::kPermissionDenied;
    case EBUSY:  // TIOCEXCL: another program holds the terminal
    case EWOULDBLOCK: return PortOpenError::kBusy;
    case EISDIR: return PortOpenError::kNotASerialPort;  // a folder
    case ENAMETOOLONG: return PortOpenError::kNameTooLong;
    default: return PortOpenError::kOther;
  }
}

}  // namespace

// The device's identity when the name leads to one (links followed), else the path as written,
// made absolute and tidied.
std::string PortIdentity(const std::string& name) {
  const std::string path = PosixDevicePath(name);
  struct stat st {};
  if (!path.empty() && stat(path.c_str(), &st) == 0) {
    return "device " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return "path " + (error ? path : full.lexically_normal().string());
}

std::unique_ptr<SerialLine> OpenNativePortWithReason(const std::string& name, PortOpenError& why) {
  why = PortOpenError::kNone;
  const std::string path = PosixDevicePath(name);
  if (path.empty()) {
    why = PortOpenError::kNoSuchPort;
    return nullptr;
  }
  // Non-blocking, so that neither the open (carrier) nor a read ever waits by itself: Receive waits
  // with poll up to the answer time-out, Send with poll while the driver's queue is full.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = FromOpenErrno(errno);
    return nullptr;
  }
  termios tio{};
  // Only a terminal is a serial port: a name that leads to a plain file or another device fails.
  if (tcgetattr(fd, &tio) < 0) {
    why = PortOpenError::kNotASerialPort;
    close(fd);
    return nullptr;
  }
  if (ioctl(fd, TIOCEXCL) < 0 || flock(fd, LOCK_EX | LOCK_NB) < 0) {
    why = FromOpenErrno(errno);
    close(fd);
    return nullptr;
  }
  // Opening a serial port raises DTR and RTS; drop them at once rather than only at setup, so that a
  // board that watches DTR sees it inactive from the open onward. A device without modem lines
  // rejects the request, which changes nothing.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIC, &lines);
  // Only now that the port is ours: a port held by another program keeps its setting.
  return std::make_unique<PosixSerialLine>(fd, tio, RequestLowLatency(fd));
}

}  // namespace zq::link
