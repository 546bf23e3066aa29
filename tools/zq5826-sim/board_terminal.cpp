#include "tools/zq5826-sim/board_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/line_rate.h"

namespace zq::sim::tool {

BoardTerminal::~BoardTerminal() {
  if (notices_ >= 0) close(notices_);
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool BoardTerminal::Open(std::string* error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  char name[256];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    *error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    *error = "cannot open " + path_ + ": " + std::strerror(errno);
    return false;
  }
  termios t{};
  tcgetattr(slave_, &t);
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  t.c_cflag = static_cast<tcflag_t>((t.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | CS8 | CLOCAL | CREAD);
  tcsetattr(slave_, TCSANOW, &t);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Watched only after our own open, so that every notice is a host's.
  notices_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notices_ >= 0 && inotify_add_watch(notices_, name, IN_OPEN | IN_CLOSE) < 0) {
    close(notices_);
    notices_ = -1;
  }
  return true;
}

int BoardTerminal::HostBitRate() const {
  // The master reports the slave's settings, any rate the host set (standard or not) included.
  return link::TerminalBitRate(master_);
}

HostLineFormat BoardTerminal::HostFormat() const {
  HostLineFormat f;
  termios t{};
  if (tcgetattr(master_, &t) != 0) return f;
  switch (t.c_cflag & CSIZE) {
    case CS5: f.data_bits = 5; break;
    case CS6: f.data_bits = 6; break;
    case CS7: f.data_bits = 7; break;
    default: f.data_bits = 8; break;
  }
  f.parity = (t.c_cflag & PARENB) != 0;
  f.odd_parity = (t.c_cflag & PARODD) != 0;
  f.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return f;
}

bool BoardTerminal::TakeNotices() {
  if (notices_ < 0) return true;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(notices_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      if (event.mask & IN_OPEN) ++host_opens_;
      if ((event.mask & IN_CLOSE) && host_opens_ > 0) --host_opens_;
      // Notices were lost: take it that a host is there until the next close.
      if (event.mask & IN_Q_OVERFLOW) host_opens_ = 1;
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return HostHolds();
}

void BoardTerminal::DropBytesToHost() { tcflush(slave_, TCIFLUSH); }

void BoardTerminal::DropBytesFromHost() {
  tcflush(master_, TCIFLUSH);
  char buffer[512];
  while (read(master_, buffer, sizeof buffer) > 0) {
  }
}

void BoardTerminal::EndExclusiveUse() { ioctl(slave_, TIOCNXCL); }

}  // namespace zq::sim::tool
