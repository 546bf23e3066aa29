#pragma once
// The virtual board's port: a pseudo-terminal whose slave side a host opens like a serial port.
//
// The program holds the slave side itself as well, so the master never sees a hang-up between two
// hosts and the terminal keeps its settings. Whether a host holds the terminal is followed through
// the open and close notices of the slave's device file (inotify): a host that is killed closes it
// too. Notices are only a prompt to look: identical notices that are not read yet merge into one
// (two opens at the same moment give one open notice), so a count of them can go wrong. On every
// notice the program counts again which other processes hold the slave side open, from their
// descriptors in /proc. Where some processes cannot be looked at (another user's, or no /proc) and
// none that can holds the terminal, the count of notices stands. When no notices can be had, a host
// is taken to be there all the time.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>

#include "sim/chip/board.h"

namespace zq::sim::tool {

class BoardTerminal {
 public:
  BoardTerminal() = default;
  ~BoardTerminal();
  BoardTerminal(const BoardTerminal&) = delete;
  BoardTerminal& operator=(const BoardTerminal&) = delete;

  // Opens the pair and sets the port raw, 9600 bit/s, 8N1; false with `error` set on failure.
  bool Open(std::string* error);
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  // The descriptor that becomes readable when a host opens or closes the terminal (-1: none).
  int notices() const { return notices_; }

  // The host's current settings of the port: bit rate (any the host set; 0 if unknown) and
  // character format.
  int HostBitRate() const;
  HostLineFormat HostFormat() const;

  // Takes the waiting open and close notices; true when a host holds the terminal afterwards.
  bool TakeNotices();
  bool HostHolds() const { return notices_ < 0 || host_opens_ > 0 || settling_; }

  // Waits until a host holds the terminal (true), or until `stop` becomes non-zero (false).
  bool WaitForHost(const volatile std::sig_atomic_t& stop);
  // Waits while a host holds the terminal and has not read all that the chip sent, for at most
  // `limit`, or until `stop` becomes non-zero.
  void WaitUntilHostHasRead(std::chrono::milliseconds limit, const volatile std::sig_atomic_t& stop);

  // Drops the chip's bytes that no host has read yet.
  void DropBytesToHost();
  // Drops the host's bytes that the board has not taken yet.
  void DropBytesFromHost();
  // Lets any program open the terminal again, after a host that held it exclusively (TIOCEXCL)
  // went away without giving it up.
  void EndExclusiveUse();

 private:
  int master_ = -1;
  int slave_ = -1;
  int notices_ = -1;
  // Counts the holders again and sets host_opens_ from them when the count is sure.
  void CountHolders();

  int host_opens_ = 0;  // descriptors of the slave side that others hold
  // An open notice comes before the opener's descriptor appears in /proc: after one, a host is
  // taken to be there, and looked for again now and then, until it is seen or the time is up.
  bool settling_ = false;
  std::chrono::steady_clock::time_point settles_by_{};
  std::chrono::steady_clock::time_point next_look_{};
  dev_t slave_device_ = 0;
  std::string path_;
};

}  // namespace zq::sim::tool
