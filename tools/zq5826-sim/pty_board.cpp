#include "tools/zq5826-sim/pty_board.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>

#include "sim/chip/boot_program.h"
#include "sim/chip/sci.h"
#include "sim/chip/serial_host.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"
#include "tools/zq5826-sim/run_end.h"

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
// The longest sleep between two looks at the board while paced: a millisecond, and at most one
// byte time at the host's rate, so that a byte the chip starts meanwhile is still seen before (or
// about when) it arrives.
constexpr double kPacedLookSeconds = 0.001;
constexpr double kBitsPerByte = 10.0;  // start bit, 8 data bits, stop bit
// How late the kernel may end the board's sleeps (ns).
constexpr unsigned long kTimerSlackNs = 1000;
// The sleep between two looks at a terminal that reports a hang-up (it cannot be waited on).
constexpr double kHungUpLookSeconds = 0.05;
// How long a downloaded program must sit in its halt loop, with the line quiet, before the
// board is reset into user mode.
constexpr double kHaltedForMs = 10.0;
// How long the session, once the firmware has ended, waits for a host to read what the chip sent
// before the terminal goes away.
constexpr auto kHostReadsWithin = std::chrono::seconds(2);

void WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      // The terminal's buffer is full or it is gone: the byte is lost, as it would be in a host
      // UART that nobody empties.
      return;
    }
  }
}

timespec AsTimespec(double seconds) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e9);
  return t;
}

}  // namespace

std::string TracePcText(Board& board, const image::SymbolNames* symbols) {
  if (symbols == nullptr) return {};
  const unsigned pc = board.cpu().InstructionAddress();
  char text[24];
  std::snprintf(text, sizeof text, ", pc 0x%06X", pc);
  return text + SymbolSuffix(pc, symbols);
}

std::string LineTraceText(Board& board, Direction d, std::uint8_t byte, States at, bool framing_error,
                          const image::SymbolNames* symbols) {
  char text[96];
  std::snprintf(text, sizeof text, "%12.3f ms  %s 0x%02X%s", board.StatesToMilliseconds(at),
                d == Direction::kToChip ? "chip receives" : "host receives", byte,
                framing_error ? " (framing error)" : "");
  return text + TracePcText(board, symbols) + "\n";
}

Session::Session(Board& board, BoardTerminal& terminal, const SessionOptions& options, std::FILE* out, std::FILE* log)
    : board_(board),
      terminal_(terminal),
      options_(options),
      out_(out),
      log_(log),
      anchor_wall_(WallClock::now()),
      anchor_virtual_(board.Now()) {
  if (options_.run) EnterUserMode();
  if (options_.trace) {
    board_.SetLineObserver([this](Direction d, std::uint8_t byte, States at, bool framing_error) {
      Log("%s", LineTraceText(board_, d, byte, at, framing_error, options_.symbols).c_str());
    });
  }
}

Session::~Session() { board_.SetLineObserver(nullptr); }

std::string Session::TracePc() const { return TracePcText(board_, options_.symbols); }

void Session::Log(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(log_, format, args);
  va_end(args);
  std::fflush(log_);
}

SessionEnd Session::Run(SessionRequests* requests) {
  // The kernel may end a sleep up to 50 us late by default; at the highest rates that is more than
  // two byte times, which the paced board would add to every answer.
  prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
  host_holds_ = terminal_.TakeNotices();
  while (!requests->stop) {
    if (requests->reset) {
      requests->reset = 0;
      Reset();
    }
    WaitAndTakeHostBytes();
    // After the wait: a host that opened the terminal and wrote at once is holding it by now, so
    // the chip's answers to its first bytes reach it.
    FollowHost();
    RunBoard();
    ReportBoardEvents();
    if (debugger_ != nullptr) {
      debugger_->Service();
      if (debugger_->EndRequested()) return SessionEnd::kStopRequested;
    }
    ResetIntoUserModeOnceHalted();
    if (const std::optional<SessionEnd> end = FirmwareEnd()) {
      if (debugger_ != nullptr && !debugger_->FirmwareEnded(ToInt(ExitCodeFor(*end)))) continue;
      // The chip's last bytes are in the terminal: a host that holds it gets the time to read them.
      if (host_holds_) terminal_.WaitUntilHostHasRead(kHostReadsWithin, requests->stop);
      return *end;
    }
  }
  return SessionEnd::kStopRequested;
}

void Session::Reset() {
  if (options_.run) {
    EnterUserMode();
  } else {
    board_.PowerOnBootMode();
    user_mode_ = false;
    stop_at_ = kNever;
  }
  board_.DropBytesToHost();
  chip_answered_ = true;
  halt_seen_ = kNever;
  terminal_.DropBytesToHost();
  terminal_.DropBytesFromHost();
  terminal_.EndExclusiveUse();
  Log("zq5826-sim: reset in %s mode at %.3f ms\n", options_.run ? "user" : "boot",
      board_.StatesToMilliseconds(board_.Now()));
}

void Session::FollowHost() {
  const bool holds = terminal_.TakeNotices();
  if (host_holds_ && !holds) {
    board_.DropBytesToHost();  // what the adapter still holds is lost with the rest
    terminal_.DropBytesToHost();
    terminal_.EndExclusiveUse();
  }
  host_holds_ = holds;
}

void Session::NoteHangUp(bool hung_up) {
  if (hung_up && !hung_up_) Log("zq5826-sim: the terminal reports a hang-up; waiting for it to read again\n");
  if (!hung_up && hung_up_) Log("zq5826-sim: the terminal reads again\n");
  hung_up_ = hung_up;
}

bool Session::FastBusy() const {
  if (!options_.fast) return false;
  const States answer_window = board_.MillisecondsToStates(kFastAnswerWindowMs);
  return board_.HostSendDone() > board_.Now() ||
         (!chip_answered_ && board_.Now() < board_.HostSendDone() + answer_window);
}

void Session::WaitAndTakeHostBytes() {
  // While paced, sleep until the host sends, a host comes or goes, or the next byte the chip is
  // sending arrives, but look at least once a byte time (and once a millisecond).
  double seconds = 0;
  if (!FastBusy()) {
    const int rate = terminal_.HostBitRate();
    seconds = rate > 0 ? std::min(kPacedLookSeconds, kBitsPerByte / (rate * options_.speed)) : kPacedLookSeconds;
    States arrival = board_.NextHostArrival();
    if (sci0_terminal_ != nullptr) arrival = std::min(arrival, board_.sci0_host().NextArrival());
    if (arrival != kNever && arrival > board_.Now()) {
      const double to_arrival = static_cast<double>(arrival - board_.Now()) / (options_.speed * board_.clock_hz());
      seconds = std::min(seconds, to_arrival);
    }
  }
  if (hung_up_) seconds = std::max(seconds, kHungUpLookSeconds);
  const timespec wait = AsTimespec(seconds);
  // A terminal that reports a hang-up would end every wait at once: it is left out of the wait
  // and looked at again after it.
  const std::array<int, 2> debugger = debugger_ != nullptr ? debugger_->WaitFds() : std::array<int, 2>{-1, -1};
  pollfd fds[5] = {{hung_up_ ? -1 : terminal_.master(), POLLIN, 0},
                   {terminal_.notices(), POLLIN, 0},
                   {sci0_terminal_ != nullptr ? sci0_terminal_->master() : -1, POLLIN, 0},
                   {debugger[0], POLLIN, 0},
                   {debugger[1], POLLIN, 0}};
  ppoll(fds, 5, &wait, nullptr);
  ExchangeSci0();
  if (hung_up_) {
    pollfd look{terminal_.master(), POLLIN, 0};
    poll(&look, 1, 0);
    NoteHangUp((look.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0);
    return;
  }
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    NoteHangUp(true);
    return;
  }
  if (!(fds[0].revents & POLLIN)) return;

  std::uint8_t buf[512];
  const ssize_t n = read(terminal_.master(), buf, sizeof buf);
  if (n <= 0) {
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) NoteHangUp(true);
    return;
  }
  const int rate = terminal_.HostBitRate();
  board_.SetHostLine(rate, terminal_.HostFormat());
  for (ssize_t i = 0; i < n; ++i) {
    board_.HostSend(buf[i], 0);
    if (options_.trace) {
      Log("%12.3f ms  host sends 0x%02X at %d bit/s%s\n", board_.StatesToMilliseconds(board_.HostSendDone()), buf[i],
          rate, TracePc().c_str());
    }
  }
  chip_answered_ = false;
}

void Session::ExchangeSci0() {
  if (sci0_terminal_ == nullptr) return;
  SerialHost& far_end = board_.sci0_host();
  far_end.SetLine(sci0_terminal_->HostBitRate(), sci0_terminal_->HostFormat());
  pollfd look{sci0_terminal_->master(), POLLIN, 0};
  if (poll(&look, 1, 0) > 0 && (look.revents & POLLIN)) {
    std::uint8_t buf[512];
    const ssize_t n = read(sci0_terminal_->master(), buf, sizeof buf);
    for (ssize_t i = 0; i < n; ++i) far_end.Send(board_.Now(), buf[i]);
  }
  // The terminal keeps what no host has read yet, up to its buffer: a host that has just opened it
  // and written at once may not be seen as holding it yet, and must not lose the first answers.
  sci0_terminal_->TakeNotices();
  while (const auto byte = far_end.Poll()) WriteAll(sci0_terminal_->master(), &*byte, 1);
}

void Session::RunBoard() {
  if (debugger_ != nullptr && debugger_->Halted()) {
    // No virtual time passes while the debugger holds the chip; pacing starts again from here.
    anchor_wall_ = WallClock::now();
    anchor_virtual_ = board_.Now();
    return;
  }
  States target;
  if (FastBusy()) {
    target = board_.Now() + board_.MillisecondsToStates(kSliceMs);
    anchor_wall_ = WallClock::now();
    anchor_virtual_ = target;
  } else {
    const double wall = std::chrono::duration<double>(WallClock::now() - anchor_wall_).count();
    target = anchor_virtual_ + static_cast<States>(wall * options_.speed * board_.clock_hz());
    target = std::min(target, board_.Now() + board_.MillisecondsToStates(kSliceMs));
  }
  target = std::min(target, stop_at_);
  while (board_.Now() < target) {
    board_.SetHostLine(terminal_.HostBitRate(), terminal_.HostFormat());
    const auto byte = board_.HostReceive(target - board_.Now());
    if (!byte) break;
    // With no host on the terminal the byte is lost, as on a line with no listener.
    if (host_holds_) WriteAll(terminal_.master(), &*byte, 1);
    chip_answered_ = true;
    if (user_mode_ && out_ != nullptr) {
      std::fputc(*byte, out_);
      std::fflush(out_);
    }
  }
}

void Session::ReportBoardEvents() {
  for (; resets_reported_ < board_.Resets().size(); ++resets_reported_) {
    const ResetEvent& r = board_.Resets()[resets_reported_];
    Log("zq5826-sim: chip reset at %.3f ms (%s)\n", board_.StatesToMilliseconds(r.at), r.reason.c_str());
  }
  for (; bus_log_reported_ < board_.BusLog().size(); ++bus_log_reported_) {
    Log("zq5826-sim: %s\n", WithSymbols(board_.BusLog()[bus_log_reported_], options_.symbols).c_str());
  }
  if (!stop_reported_ && !board_.StopReason().empty()) {
    Log("zq5826-sim: the CPU stopped: %s\n", board_.StopReason().c_str());
    stop_reported_ = true;
  }
}

void Session::ResetIntoUserModeOnceHalted() {
  if (!options_.run_after || user_mode_ || board_.boot().phase() != BootProgram::Phase::kHandedOver) return;
  const bool halted = board_.StopState() != BoardStop::kRunning;
  const bool quiet = LineQuiet() && board_.HostSendDone() <= board_.Now();
  if (!halted || !quiet) {
    halt_seen_ = kNever;
  } else if (halt_seen_ == kNever) {
    halt_seen_ = board_.Now();
  } else if (board_.Now() - halt_seen_ >= board_.MillisecondsToStates(kHaltedForMs)) {
    Log("zq5826-sim: the downloaded program has halted; reset in user mode\n");
    EnterUserMode();
  }
}

void Session::EnterUserMode() {
  board_.PowerOnUserMode();
  user_mode_ = true;
  stop_reported_ = false;
  stop_at_ = options_.stop_after_s ? board_.LastResetAt() + board_.MillisecondsToStates(*options_.stop_after_s * 1000.0)
                                   : kNever;
}

bool Session::LineQuiet() const {
  return board_.sci().TransmitIdleAt() <= static_cast<double>(board_.Now()) && board_.NextHostArrival() == kNever;
}

std::optional<SessionEnd> Session::FirmwareEnd() const {
  if (!user_mode_ || !(options_.run || options_.stop_after_s)) return std::nullopt;
  if (LineQuiet()) {
    switch (board_.StopState()) {
      case BoardStop::kHalted: return SessionEnd::kHalted;
      case BoardStop::kAsleepForGood: return SessionEnd::kAsleepForGood;
      case BoardStop::kFault: return SessionEnd::kFault;
      case BoardStop::kRunning: break;
    }
  }
  if (board_.Now() >= stop_at_) return SessionEnd::kTimedOut;
  return std::nullopt;
}

}  // namespace zq::sim::tool
