#pragma once
// zq5826-sim's GDB remote stub on a TCP port of the loopback address or on standard input and
// output (GDB's "target remote | zq5826-sim ... --gdb -").
//
// The chip is held before its first instruction until GDB connects and lets it run. One GDB at a
// time: a second connection is accepted and closed at once, with a log line. A new connection
// (after a detach or a dropped one) stops the chip again. When a connection drops without D or k,
// the chip stops and, with `wait`, waits for the next connection; without it (and always on a
// pipe) the simulator ends. A client that takes no reply for a second (it sends and never reads)
// is dropped as a connection that went, so that no client holds the board up for longer.

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "sim/chip/board.h"
#include "sim/gdb/board_target.h"
#include "sim/gdb/remote_stub.h"
#include "tools/zq5826-sim/pty_board.h"

namespace zq::sim::tool {

class GdbServer final : public SessionDebugger {
 public:
  // `log` receives the server's lines.
  GdbServer(Board& board, bool wait, std::FILE* log);
  ~GdbServer() override;
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: a free port, see port()); false with `error` set.
  bool Listen(int port, std::string* error);
  // Talks to GDB on standard input and output.
  void UsePipe();
  int port() const { return port_; }
  // What "monitor reset" does: the session's reset of the board (in its mode).
  void SetChipReset(std::function<void()> reset) { target_.SetChipReset(std::move(reset)); }
  // A stop request (set by a signal handler) ends any wait for room to write a reply at once.
  void WatchStopRequest(const volatile std::sig_atomic_t* stop) { stop_ = stop; }

  std::array<int, 2> WaitFds() const override;
  void Service() override;
  bool Halted() const override;
  bool FirmwareEnded(int exit_code) override;
  bool EndRequested() const override { return end_; }

 private:
  void Accept();
  void ReadClient();
  void Drop(const char* why);
  void Write(std::string_view bytes);

  Board& board_;
  gdb::BoardTarget target_;
  gdb::Stub stub_;
  bool wait_;
  std::FILE* log_;
  int listen_fd_ = -1;
  int in_fd_ = -1;   // the client (a socket, or standard input)
  int out_fd_ = -1;  // the same socket, or standard output
  bool pipe_ = false;
  int port_ = 0;
  bool end_ = false;
  bool stalled_ = false;  // a reply found no room within the time-out: the connection is dropped
  const volatile std::sig_atomic_t* stop_ = nullptr;
};

}  // namespace zq::sim::tool
