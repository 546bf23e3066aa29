#include "tools/zq5826-sim/gdb_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "sim/cpu/cpu.h"

namespace zq::sim::tool {
namespace {

constexpr char kListening[] = "zq5826-sim: GDB stub listening on 127.0.0.1:%d\n";
constexpr char kConnected[] = "zq5826-sim: GDB connected; the chip is stopped\n";
constexpr char kRefused[] = "zq5826-sim: refused a second GDB connection (one is connected)\n";
constexpr char kDropped[] = "zq5826-sim: the GDB connection %s; %s\n";
constexpr char kDetached[] = "zq5826-sim: GDB detached; the board runs on\n";
constexpr char kKilled[] = "zq5826-sim: GDB ended the run (kill)\n";
constexpr char kTookNoReply[] = "took no reply for a second";
// How long a reply may wait for room in the connection before the client counts as gone (GDB
// itself waits 2 s for an answer by default).
constexpr auto kReplyTimeout = std::chrono::milliseconds(1000);
// The wait for room goes in steps, so that a stop request is seen within one.
constexpr auto kReplyWaitStep = std::chrono::milliseconds(50);
// Reads of the client's bytes in one turn of the session at most: a client that sends without end
// cannot keep the board, or a stop request, waiting.
constexpr int kReadsPerTurn = 16;

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

GdbServer::GdbServer(Board& board, bool wait, std::FILE* log)
    : board_(board),
      target_(board),
      stub_(target_, [this](std::string_view bytes) { Write(bytes); }),
      wait_(wait),
      log_(log) {
  board_.cpu().DebugHalt();  // before the first instruction, until GDB lets it run
}

GdbServer::~GdbServer() {
  if (in_fd_ >= 0 && !pipe_) close(in_fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool GdbServer::Listen(int port, std::string* error) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    *error = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, SOMAXCONN) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t size = sizeof address;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  SetNonBlocking(listen_fd_);
  std::fprintf(log_, kListening, port_);
  std::fflush(log_);
  return true;
}

void GdbServer::UsePipe() {
  pipe_ = true;
  in_fd_ = STDIN_FILENO;
  out_fd_ = STDOUT_FILENO;
  SetNonBlocking(in_fd_);
}

// The listening socket is watched while a client is connected too, so that a second one is refused
// at once instead of waiting in the queue.
std::array<int, 2> GdbServer::WaitFds() const { return {in_fd_, listen_fd_}; }

bool GdbServer::Halted() const { return board_.cpu().DebugHalted(); }

// Each write waits for room first and takes at most PIPE_BUF bytes, which a pipe with room takes
// without blocking: standard output stays a blocking descriptor (it may be shared with a terminal),
// yet no write waits longer than the time-out or past a stop request.
void GdbServer::Write(std::string_view bytes) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kReplyTimeout;
  while (!bytes.empty() && out_fd_ >= 0 && !stalled_) {
    if (stop_ != nullptr && *stop_) return;  // the simulator is ending
    pollfd p{out_fd_, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (poll(&p, 1, static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), kReplyWaitStep).count())) == 0) {
      if (left.count() <= 0) stalled_ = true;  // dropped by the caller, once the stub has returned
      continue;
    }
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return;  // the read side notices a dead connection
    if (!(p.revents & POLLOUT)) continue;                    // a signal ended the wait
    const ssize_t n = write(out_fd_, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      return;  // the read side notices a dead connection
    }
  }
}

void GdbServer::Accept() {
  if (listen_fd_ < 0) return;
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (in_fd_ >= 0) {
      close(fd);
      std::fprintf(log_, kRefused);
      std::fflush(log_);
      continue;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SetNonBlocking(fd);
    in_fd_ = out_fd_ = fd;
    stalled_ = false;
    board_.cpu().DebugHalt();
    stub_.Reset();
    std::fprintf(log_, kConnected);
    std::fflush(log_);
  }
}

void GdbServer::Drop(const char* why) {
  if (!pipe_) close(in_fd_);
  in_fd_ = out_fd_ = -1;
  stalled_ = false;
  const bool next = wait_ && !pipe_;
  std::fprintf(log_, kDropped, why, next ? "the chip is stopped until GDB connects again" : "ending");
  std::fflush(log_);
  board_.cpu().DebugHalt();
  if (!next) end_ = true;
}

void GdbServer::ReadClient() {
  for (int reads = 0; in_fd_ >= 0 && reads < kReadsPerTurn; ++reads) {
    char buffer[4096];
    const ssize_t n = read(in_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      // A peer that closed with our reply still unread resets the connection: closed all the same.
      Drop(n == 0 || errno == ECONNRESET ? "was closed" : "failed");
      return;
    }
    stub_.Receive(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (stalled_) {
      Drop(kTookNoReply);
      return;
    }
    if (stub_.state() == gdb::Stub::State::kKilled) {
      std::fprintf(log_, kKilled);
      std::fflush(log_);
      end_ = true;
      return;
    }
    if (stub_.state() == gdb::Stub::State::kDetached) {
      std::fprintf(log_, kDetached);
      std::fflush(log_);
      if (!pipe_) close(in_fd_);
      in_fd_ = out_fd_ = -1;
      if (pipe_) end_ = true;  // nobody can connect again
      return;
    }
  }
}

void GdbServer::Service() {
  Accept();
  ReadClient();
  if (in_fd_ < 0) return;
  stub_.Poll();
  if (stalled_) Drop(kTookNoReply);
}

bool GdbServer::FirmwareEnded(int exit_code) {
  if (in_fd_ < 0) return stub_.state() == gdb::Stub::State::kDetached || !Halted();
  // Tell a GDB that waits for the chip; one that has it stopped keeps looking at it.
  return stub_.Exited(exit_code);
}

}  // namespace zq::sim::tool
