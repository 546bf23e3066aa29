#pragma once
// The in-process port backend for link/: a SerialLine whose other end is a simulated board.
//
// Everything happens in the board's virtual time, so a run is deterministic and takes no wall
// time beyond the simulation itself. Send() queues the bytes on the wire, spaced at the line rate
// (10 bit times a byte); Receive() runs the board until a byte has arrived or the answer time-out
// of the port (5010 ms) has passed in simulated time.

#include <memory>

#include "link/port.h"
#include "sim/chip/board.h"

namespace zq::sim {

// The host's bit rate after Setup() (the port's fixed line settings).
inline constexpr int kSimulatedLineBitRate = 9600;

// A line to `board`, which must outlive it. Before Setup() the line already runs at 9600 bit/s.
std::unique_ptr<zq::link::SerialLine> MakeSimulatedLine(Board& board);

// An opener that connects any port name to `board` (for tests of the phases and the commands).
zq::link::PortOpener SimulatedPortOpener(Board& board);

}  // namespace zq::sim
