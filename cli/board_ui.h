#pragma once
// The user interface of one board's run on the command line: the phases' error boxes become error
// events, their progress texts become progress events, the cancel flag is the one that Ctrl-C sets,
// and there are no windows to pump. Each board has its own, so boards may run on their own threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "cli/events.h"
#include "link/run_ui.h"

namespace zq::cli {

class BoardUi final : public link::RunUi {
 public:
  BoardUi(Reporter& reporter, int board, std::string port, const std::atomic<bool>& cancel);

  void ShowError(const std::string& text) override;
  // A line that says why; it goes with the next error shown.
  void SetReason(std::string reason) { reason_ = std::move(reason); }
  // The phase found an extra answer: the reason line says so, in the words of the phase.
  void ExtraAnswer(std::uint8_t byte) override;
  // An information about this board's run that is not a failure (the bit rate, the verify).
  void Note(const std::string& text);
  void ProcessMessages() override {}
  bool CancelRequested() override { return cancel_.load(std::memory_order_relaxed); }
  // "Sending Flash Memory Contents (N%)" becomes a progress event of the contents phase.
  void SetProgressText(const std::string& text) override;
  void ShowProgress() override {}
  void HideProgress() override {}

  // The run announces its phases; `total_bytes` is what the host sends in the phase. The live
  // display counts in `shown_total` units instead when given (the image bytes that the contents'
  // frames carry), scaled from the bytes sent.
  void BeginPhase(Phase phase, std::int64_t total_bytes, std::int64_t shown_total = -1);
  void EndPhase(bool ok);
  // Bytes the host has sent on the line so far (from the counting line): live display and the
  // loader's progress in steps of ten.
  void BytesSent(std::uint64_t total_sent);

  // The last message shown by ShowError (the failure's one message).
  const std::string& last_error() const { return last_error_; }
  const std::string& port() const { return port_; }
  int board() const { return board_; }
  Reporter& reporter() { return reporter_; }

 private:
  Event Base(Event::Kind kind) const;
  void Tick(bool force);

  Reporter& reporter_;
  int board_;
  std::string port_;
  const std::atomic<bool>& cancel_;
  std::string last_error_;
  std::string reason_;

  Phase phase_ = Phase::kHandshake;
  bool in_phase_ = false;
  std::int64_t total_ = 0;
  std::int64_t shown_total_ = 0;
  std::uint64_t sent_at_start_ = 0;
  std::uint64_t sent_ = 0;
  int next_loader_percent_ = 10;
  int shown_percent_ = 0;
  std::chrono::steady_clock::time_point started_{};
  std::chrono::steady_clock::time_point last_tick_{};
};

}  // namespace zq::cli
