#include "tools/zq5826-sim/board_terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "link/line_rate.h"

namespace zq::sim::tool {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long after an open notice a host is taken to be there although its descriptor has not been
// seen yet (after a later close notice: until one more look), and how often it is looked for
// meanwhile.
constexpr auto kOpenSettles = std::chrono::milliseconds(200);
constexpr auto kSettlingLook = std::chrono::milliseconds(5);
// How often the waits below look again when nothing has prompted them.
constexpr int kWaitLookMs = 50;
constexpr auto kReadLook = std::chrono::milliseconds(5);
// How long the terminal's input must stay empty before the host is taken to have read it all.
constexpr auto kAllReadFor = std::chrono::milliseconds(30);

// The descriptors that processes other than this one hold on the character device `device`.
// `complete` is false when a process's descriptors could not be looked at (or /proc not at all).
struct Holders {
  int descriptors = 0;
  bool complete = true;
};

bool IsProcessFolder(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

Holders HoldersOf(dev_t device) {
  Holders h;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {0, false};
  const std::string self = std::to_string(getpid());
  while (const dirent* p = readdir(proc)) {
    if (!IsProcessFolder(p->d_name) || self == p->d_name) continue;
    const std::string fds = std::string("/proc/") + p->d_name + "/fd";
    const int fds_fd = open(fds.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds_fd < 0) {
      // A process that ended meanwhile holds nothing; one that may not be looked at might.
      if (errno != ENOENT && errno != ESRCH) h.complete = false;
      continue;
    }
    DIR* d = fdopendir(fds_fd);
    if (d == nullptr) {
      close(fds_fd);
      h.complete = false;
      continue;
    }
    while (const dirent* e = readdir(d)) {
      if (!IsProcessFolder(e->d_name)) continue;
      struct stat st {};
      // Follows the descriptor to the file it is open on.
      if (fstatat(fds_fd, e->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) ++h.descriptors;
    }
    closedir(d);
  }
  closedir(proc);
  return h;
}

}  // namespace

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
  struct stat st {};
  if (fstat(slave_, &st) == 0) slave_device_ = st.st_rdev;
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
  bool noticed = false;
  bool opened = false;  // an open notice came
  bool closed = false;  // the last open or close notice was a close
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(notices_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      noticed = true;
      if (event.mask & IN_OPEN) {
        ++host_opens_;
        opened = true;
        closed = false;
      }
      if (event.mask & IN_CLOSE) {
        if (host_opens_ > 0) --host_opens_;
        closed = true;
      }
      // Notices were lost: take it that a host is there until the next close.
      if (event.mask & IN_Q_OVERFLOW) host_opens_ = 1;
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  const SteadyClock::time_point now = SteadyClock::now();
  if (opened) {
    settling_ = true;
    settles_by_ = now + kOpenSettles;
  }
  // A close after the opens: whoever opened has had time to hold its descriptor. One more look, so
  // that no host is kept for long after the last one has gone.
  if (closed) settles_by_ = std::min(settles_by_, now + kSettlingLook);
  if (noticed || (settling_ && now >= next_look_)) {
    if (settling_ && now >= settles_by_) settling_ = false;
    CountHolders();
    next_look_ = now + kSettlingLook;
  }
  return HostHolds();
}

void BoardTerminal::CountHolders() {
  const Holders h = HoldersOf(slave_device_);
  if (h.descriptors > 0) {
    host_opens_ = h.descriptors;
    settling_ = false;
  } else if (h.complete) {
    host_opens_ = 0;
  }
}

bool BoardTerminal::WaitForHost(const volatile std::sig_atomic_t& stop) {
  while (!stop) {
    if (TakeNotices()) return true;
    pollfd p{notices_, POLLIN, 0};
    poll(&p, 1, kWaitLookMs);
  }
  return false;
}

void BoardTerminal::WaitUntilHostHasRead(std::chrono::milliseconds limit, const volatile std::sig_atomic_t& stop) {
  const SteadyClock::time_point end = SteadyClock::now() + limit;
  SteadyClock::time_point read_since = SteadyClock::now();
  while (!stop && SteadyClock::now() < end && TakeNotices()) {
    // The bytes written to the master wait in the slave side's input, which this program holds
    // too; they reach it a moment after the write, so the input must stay empty for a while.
    int unread = 0;
    if (ioctl(slave_, FIONREAD, &unread) != 0) return;
    const SteadyClock::time_point now = SteadyClock::now();
    if (unread > 0) read_since = now;
    if (now - read_since >= kAllReadFor) return;
    std::this_thread::sleep_for(kReadLook);
  }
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
