#pragma once
// What the CPU core asks of the chip's interrupt controller.
//
// The CPU never polls the controller while nothing is pending: the controller calls
// Cpu::InterruptAttention() when a request may have become acceptable (a request appeared, or a
// register that masks or orders requests was written), and the CPU asks Accept() at the end of the
// instruction in progress. Instructions that write CCR's mask bits ask again on their own.

#include <cstdint>

namespace zq::sim {

// Vectors of the exceptions the CPU itself knows (advanced mode: entry n at 4 * n).
inline constexpr int kResetVector = 0;
inline constexpr int kNmiVector = 7;
inline constexpr int kTrapVector = 8;  // TRAPA #0; #1-#3 follow
inline constexpr int kNoVector = -1;

class InterruptLines {
 public:
  virtual ~InterruptLines() = default;

  struct Accepted {
    int vector = kNoVector;
    // States of the priority decision before the exception sequence (2 for an NMI or IRQ pin, 1 for
    // an on-chip module's request).
    unsigned decision_states = 0;
  };
  // The request to take now with this CCR, highest priority first; kNoVector when none is
  // acceptable. Taking an NMI clears its request; interrupt flags stay for the handler to clear.
  virtual Accepted Accept(std::uint8_t ccr) = 0;
  // True while any request (acceptable now or masked) is pending.
  virtual bool Pending() const = 0;
  // The CCR bits an exception entry sets: I, and with SYSCR.UE = 0 also UI.
  virtual std::uint8_t EntryMask() const = 0;
  // True when something could still end a SLEEP with this CCR: an NMI source, or an enabled
  // source that the CCR does not mask.
  virtual bool CanWake(std::uint8_t ccr) const = 0;
};

}  // namespace zq::sim
