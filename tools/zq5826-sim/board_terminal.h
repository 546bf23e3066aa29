#pragma once
// The virtual board's port: a pseudo-terminal whose slave side a host opens like a serial port.
//
// The program holds the slave side itself as well, so the master never sees a hang-up between two
// hosts and the terminal keeps its settings. Whether a host holds the terminal is followed through
// the open and close notices of the slave's device file (inotify): a host that is killed closes it
// too. When no notices can be had, a host is taken to be there all the time.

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
  bool HostHolds() const { return notices_ < 0 || host_opens_ > 0; }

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
  int host_opens_ = 0;  // opens of the slave side by others, less their closes
  std::string path_;
};

}  // namespace zq::sim::tool
