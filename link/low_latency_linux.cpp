// Low-latency mode through the Linux serial driver interface (TIOCGSERIAL / TIOCSSERIAL).
#include <linux/serial.h>
#include <sys/ioctl.h>

#include "link/low_latency.h"

namespace zq::link {

std::optional<int> RequestLowLatency(int fd) {
  serial_struct ss{};
  // A flag that is already set also gives none, so a caller that restores only on a value leaves
  // that setting alone.
  if (ioctl(fd, TIOCGSERIAL, &ss) != 0 || (ss.flags & ASYNC_LOW_LATENCY) != 0) return std::nullopt;
  const int saved = ss.flags;
  ss.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(fd, TIOCSSERIAL, &ss) != 0) return std::nullopt;
  return saved;
}

void RestoreLowLatency(int fd, int saved_flags) {
  serial_struct ss{};
  if (ioctl(fd, TIOCGSERIAL, &ss) != 0) return;
  // Starts from the flags read just now and takes a single bit from the saved ones, so other flags
  // changed since then survive.
  ss.flags = (ss.flags & ~ASYNC_LOW_LATENCY) | (saved_flags & ASYNC_LOW_LATENCY);
  ioctl(fd, TIOCSSERIAL, &ss);
}

}  // namespace zq::link
