#pragma once
// What one board's run looks like on the command line: the run's steps become phase events, its
// failure an error event (with a reason line where the step says more), its percentages progress
// events and the bytes it sends the live display's ticks; the cancel flag is the one that Ctrl-C
// sets, and there are no windows to pump. Each board has its own, so boards may run on their own
// threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/events.h"
#include "link/port.h"
#include "link/run.h"

namespace zq::cli {

class BoardUi final : public link::RunObserver {
 public:
  BoardUi(Reporter& reporter, int board, std::string port, const std::atomic<bool>& cancel);

  // An error of this board's run outside its steps (the simulated board's compare, its dump).
  void ShowError(const std::string& text, std::optional<std::uint8_t> answer_byte = std::nullopt);
  // Where the opener leaves why an open failed (the reason line under "Error opening"), or null.
  void SetOpenError(const link::PortOpenError* why) { open_error_ = why; }
  // The bulk frame size of an extended run (0 for the default writer), shown with the contents.
  void SetFrameBytes(std::int32_t frame_bytes) { frame_bytes_ = frame_bytes; }
  // An information about this board's run that is not a failure.
  void Note(const std::string& text);

  // The run's events. The handshake, loader and contents steps are the display's phases; the
  // rate change and the verify show as notes.
  void StepBegun(link::Step step, const link::StepPlan& plan) override;
  void StepEnded(link::Step step, link::StepResult result) override;
  // The live display and the loader's progress in steps of ten.
  void BytesSent(link::Step step, std::int64_t sent_in_step) override;
  void Progress(link::Step step, int percent) override;
  // The reason line says what the byte was, in the words of the step it came in.
  void StrayByte(link::Step step, std::uint8_t byte) override;
  void RateChanged(int rate, double board_rate) override;
  void Verified() override;
  void Failed(const link::RunError& error) override;
  bool CancelRequested() override { return cancel_.load(std::memory_order_relaxed); }
  // Ctrl-C sets the flag at any moment.
  bool CancelWhileWaiting() override { return true; }

 private:
  Event Base(Event::Kind kind) const;
  void Tick(bool force);
  // A phase of the display; `total_bytes` is what the host sends in it. The live display counts in
  // `shown_total` units (the image bytes that the contents' frames carry), scaled from the bytes
  // sent.
  void BeginPhase(Phase phase, std::int64_t total_bytes, std::int64_t shown_total);
  void EndPhase(bool ok);

  Reporter& reporter_;
  int board_;
  std::string port_;
  const std::atomic<bool>& cancel_;
  std::string reason_;
  const link::PortOpenError* open_error_ = nullptr;
  std::int32_t frame_bytes_ = 0;

  Phase phase_ = Phase::kHandshake;
  bool in_phase_ = false;
  std::int64_t total_ = 0;
  std::int64_t shown_total_ = 0;
  std::int64_t sent_ = 0;  // bytes sent in the phase
  int next_loader_percent_ = 10;
  int shown_percent_ = 0;
  std::chrono::steady_clock::time_point started_{};
  std::chrono::steady_clock::time_point last_tick_{};
};

}  // namespace zq::cli
