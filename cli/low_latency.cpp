#include "cli/low_latency.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <memory>
#include <string>

#include "link/port_names.h"

namespace zq::cli {

#ifdef __linux__
namespace {

// Puts the low-latency bit of the port behind `fd` back to the value it had in `saved_flags`.
void RestoreLowLatency(int fd, int saved_flags) {
  serial_struct ss{};
  if (ioctl(fd, TIOCGSERIAL, &ss) != 0) return;
  ss.flags = (ss.flags & ~ASYNC_LOW_LATENCY) | (saved_flags & ASYNC_LOW_LATENCY);
  ioctl(fd, TIOCSSERIAL, &ss);
}

// The opened line, and the extra descriptor through which the setting is put back after the line
// has been closed (so that a backend restoring its own view first cannot leave the mode on).
class LowLatencyLine final : public link::SerialLine {
 public:
  LowLatencyLine(std::unique_ptr<link::SerialLine> inner, int fd, int saved_flags)
      : inner_(std::move(inner)), fd_(fd), saved_flags_(saved_flags) {}
  ~LowLatencyLine() override {
    inner_.reset();
    RestoreLowLatency(fd_, saved_flags_);
    close(fd_);
  }
  LowLatencyLine(const LowLatencyLine&) = delete;
  LowLatencyLine& operator=(const LowLatencyLine&) = delete;

  void Setup() override { inner_->Setup(); }
  void Send(const std::uint8_t* bytes, std::size_t n) override { inner_->Send(bytes, n); }
  std::optional<std::uint8_t> Receive() override { return inner_->Receive(); }

 private:
  std::unique_ptr<link::SerialLine> inner_;
  int fd_;
  int saved_flags_;
};

}  // namespace

link::PortOpener LowLatencyOpener(link::PortOpener inner) {
  return [inner = std::move(inner)](const std::string& name) -> std::unique_ptr<link::SerialLine> {
    if (!inner) return nullptr;
    // A port in another program's exclusive mode refuses this open; one under its lock is left alone.
    const int fd = open(link::PosixDevicePath(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    bool changed = false;
    int saved_flags = 0;
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      serial_struct ss{};
      if (ioctl(fd, TIOCGSERIAL, &ss) == 0 && (ss.flags & ASYNC_LOW_LATENCY) == 0) {
        saved_flags = ss.flags;
        ss.flags |= ASYNC_LOW_LATENCY;
        changed = ioctl(fd, TIOCSSERIAL, &ss) == 0;
      }
      // The backend takes the lock itself when it opens the port.
      flock(fd, LOCK_UN);
    }
    std::unique_ptr<link::SerialLine> line = inner(name);
    if (!changed || !line) {
      if (changed) RestoreLowLatency(fd, saved_flags);
      if (fd >= 0) close(fd);
      return line;
    }
    return std::make_unique<LowLatencyLine>(std::move(line), fd, saved_flags);
  };
}
#else
link::PortOpener LowLatencyOpener(link::PortOpener inner) { return inner; }
#endif

}  // namespace zq::cli
