#pragma once
// A module's end of the interrupt controller: it reports each of its vectors' enable and request
// state, and passes a report on only when it differs from the last one, so that a module may report
// after every change without waking the CPU for nothing.

#include <array>
#include <cstdint>
#include <functional>

namespace zq::sim {

class ModuleRequest {
 public:
  // `enabled`: the module's enable bit for the vector is set; `requesting`: its flag is set too.
  using Sink = std::function<void(int vector, bool enabled, bool requesting)>;

  void SetSink(Sink sink) {
    sink_ = std::move(sink);
    Forget();
  }
  // After a chip reset the controller has forgotten every request: the next report goes through.
  void Forget() { last_.fill(kUnknown); }
  void Report(int vector, bool enabled, bool requesting) {
    if (!sink_ || vector < 0 || vector >= static_cast<int>(kVectors)) return;
    const auto state = static_cast<std::uint8_t>((enabled ? 1 : 0) | (requesting ? 2 : 0));
    std::uint8_t& last = last_[static_cast<std::size_t>(vector)];
    if (last == state) return;
    last = state;
    sink_(vector, enabled, requesting);
  }

 private:
  static constexpr std::size_t kVectors = 64;
  static constexpr std::uint8_t kUnknown = 0xFF;
  Sink sink_;
  std::array<std::uint8_t, kVectors> last_{};
};

}  // namespace zq::sim
