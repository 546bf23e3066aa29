#include "tools/zq5826-sim/pty_board.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "sim/chip/boot_program.h"
#include "sim/chip/sci.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"

namespace zq::sim::tool {
namespace {

using WallClock = std::chrono::steady_clock;

// While running unpaced, the board gives up this much virtual time after the host's last byte for
// the chip to answer; after that it waits for the host in wall time. It stays far below the
// writer program's two-second wait for a frame, so a host that is merely slow to write never
// meets a time-out it would not meet on a real line.
constexpr double kFastAnswerWindowMs = 100.0;
// The longest stretch of virtual time run between two looks at the terminal.
constexpr double kSliceMs = 20.0;
// The longest sleep between two looks at the board while paced.
constexpr double kPacedLookSeconds = 0.001;
// How long a downloaded program must sit in its halt loop, with the line quiet, before the
// board is reset into user mode.
constexpr double kHaltedForMs = 10.0;

int RateOf(speed_t s) {
  switch (s) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

void WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      // Nobody reads the terminal and its buffer is full, or it is gone: the byte is lost, as it
      // would be in a host UART that nobody empties.
      return;
    }
  }
}

}  // namespace

Pty::~Pty() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool Pty::Open(std::string* error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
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
  slave_ = open(name, O_RDWR | O_NOCTTY);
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
  return true;
}

int Pty::HostBitRate() const {
  termios t{};
  if (tcgetattr(slave_, &t) != 0) return 0;
  return RateOf(cfgetospeed(&t));
}

HostLineFormat Pty::HostFormat() const {
  HostLineFormat f;
  termios t{};
  if (tcgetattr(slave_, &t) != 0) return f;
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

bool IsHaltLoop(Bus& bus, Address pc) {
  std::uint8_t b[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (!bus.Peek8(pc + static_cast<Address>(i), &b[i])) return false;
  }
  const bool bra8 = b[0] == 0x40 && b[1] == 0xFE;                                 // bra .
  const bool bra16 = b[0] == 0x58 && b[1] == 0x00 && b[2] == 0xFF && b[3] == 0xFC;  // bra:16 .
  return bra8 || bra16;
}

void RunSession(Board& board, Pty& pty, const SessionOptions& options, SessionRequests* requests,
                std::FILE* out, std::FILE* log) {
  const double states_per_second = board.clock_hz();
  const States answer_window = board.MillisecondsToStates(kFastAnswerWindowMs);
  const States slice = board.MillisecondsToStates(kSliceMs);
  const States halted_for = board.MillisecondsToStates(kHaltedForMs);

  bool user_mode = false;
  bool chip_answered = true;  // the chip has sent something since the host's last byte
  States halt_seen = kNever;
  bool stop_reported = false;
  std::size_t resets_reported = 0;
  WallClock::time_point anchor_wall = WallClock::now();
  States anchor_virtual = board.Now();

  if (options.trace) {
    board.SetLineObserver([&board, log](Direction d, std::uint8_t byte, States at, bool framing_error) {
      std::fprintf(log, "%12.3f ms  %s 0x%02X%s\n", board.StatesToMilliseconds(at),
                   d == Direction::kToChip ? "chip receives" : "host receives", byte,
                   framing_error ? " (framing error)" : "");
      std::fflush(log);
    });
  }

  // With --fast the board runs unpaced while the host's bytes are on the wire, and after them
  // until the chip answers (for at most the answer window).
  auto fast_busy = [&] {
    return options.fast && (board.HostSendDone() > board.Now() ||
                            (!chip_answered && board.Now() < board.HostSendDone() + answer_window));
  };

  while (!requests->stop) {
    if (requests->reset) {
      requests->reset = 0;
      board.PowerOnBootMode();
      user_mode = false;
      chip_answered = true;
      halt_seen = kNever;
      std::fprintf(log, "zq5826-sim: reset in boot mode at %.3f ms\n", board.StatesToMilliseconds(board.Now()));
      std::fflush(log);
    }
    const bool paced = !fast_busy();
    // While paced, sleep until the host sends or the next byte the chip is sending arrives, but
    // look at least once a millisecond (a byte takes about one millisecond on the wire, so one the
    // chip starts meanwhile is still seen before it arrives).
    timespec wait{0, 0};
    if (paced) {
      double seconds = kPacedLookSeconds;
      const States arrival = board.NextHostArrival();
      if (arrival != kNever && arrival > board.Now()) {
        const double to_arrival = static_cast<double>(arrival - board.Now()) / (options.speed * states_per_second);
        seconds = std::min(seconds, to_arrival);
      }
      wait.tv_nsec = static_cast<long>(seconds * 1e9);
    }
    // The host's bytes, at the rate and format its terminal settings give at this moment.
    pollfd pfd{pty.master(), POLLIN, 0};
    ppoll(&pfd, 1, &wait, nullptr);
    if (pfd.revents & POLLIN) {
      std::uint8_t buf[512];
      const ssize_t n = read(pty.master(), buf, sizeof buf);
      if (n > 0) {
        board.SetHostLine(pty.HostBitRate(), pty.HostFormat());
        for (ssize_t i = 0; i < n; ++i) {
          board.HostSend(buf[i], 0);
          if (options.trace) {
            std::fprintf(log, "%12.3f ms  host sends 0x%02X at %d bit/s\n",
                         board.StatesToMilliseconds(board.HostSendDone()), buf[i], pty.HostBitRate());
          }
        }
        if (options.trace) std::fflush(log);
        chip_answered = false;
      }
    }

    States target;
    if (fast_busy()) {
      target = board.Now() + slice;
      anchor_wall = WallClock::now();
      anchor_virtual = target;
    } else {
      const double wall = std::chrono::duration<double>(WallClock::now() - anchor_wall).count();
      target = anchor_virtual + static_cast<States>(wall * options.speed * states_per_second);
      target = std::min(target, board.Now() + slice);
    }

    while (board.Now() < target) {
      board.SetHostLine(pty.HostBitRate(), pty.HostFormat());
      const auto byte = board.HostReceive(target - board.Now());
      if (!byte) break;
      WriteAll(pty.master(), &*byte, 1);
      chip_answered = true;
      if (user_mode && out != nullptr) {
        std::fputc(*byte, out);
        std::fflush(out);
      }
    }

    for (; resets_reported < board.Resets().size(); ++resets_reported) {
      const ResetEvent& r = board.Resets()[resets_reported];
      std::fprintf(log, "zq5826-sim: chip reset at %.3f ms (%s)\n", board.StatesToMilliseconds(r.at),
                   r.reason.c_str());
      std::fflush(log);
    }
    Cpu& cpu = board.cpu();
    if (!stop_reported && !board.StopReason().empty()) {
      std::fprintf(log, "zq5826-sim: the CPU stopped: %s\n", board.StopReason().c_str());
      std::fflush(log);
      stop_reported = true;
    }
    if (options.run_after && !user_mode && board.boot().phase() == BootProgram::Phase::kHandedOver) {
      const bool halted = cpu.state() != Cpu::State::kRunning || IsHaltLoop(board.bus(), cpu.Pc());
      const bool quiet = board.sci().TransmitIdleAt() <= static_cast<double>(board.Now()) &&
                         board.HostSendDone() <= board.Now();
      if (!halted || !quiet) {
        halt_seen = kNever;
      } else if (halt_seen == kNever) {
        halt_seen = board.Now();
      } else if (board.Now() - halt_seen >= halted_for) {
        std::fprintf(log, "zq5826-sim: the downloaded program has halted; reset in user mode\n");
        std::fflush(log);
        board.PowerOnUserMode();
        user_mode = true;
        stop_reported = false;
      }
    }
  }
  board.SetLineObserver(nullptr);
}

}  // namespace zq::sim::tool
