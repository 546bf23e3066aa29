#include "cli/sim_run.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/board_ui.h"
#include "cli/flash_run.h"
#include "cli/texts.h"
#include "image/image_buffer.h"
#include "link/forwarding_line.h"
#include "sim/chip/board.h"
#include "sim/chip/dump_file.h"
#include "simline/sim_line.h"

namespace zq::cli {
namespace {

// The host's line after a reset into user mode, until the firmware's own checks say otherwise.
constexpr int kUserModeBitRate = 9600;

// Holds the simulated board back to wall time: after each answer the host waits until as much real
// time has passed as the board has simulated since the line was opened.
class RealtimeLine final : public link::ForwardingLine {
 public:
  RealtimeLine(std::unique_ptr<link::SerialLine> inner, sim::Board& board)
      : ForwardingLine(std::move(inner)),
        board_(board),
        start_states_(board.Now()),
        start_wall_(std::chrono::steady_clock::now()) {}
  // The inner call runs first, so the board's clock already includes this answer when Paced reads
  // it.
  std::optional<std::uint8_t> Receive() override { return Paced(ForwardingLine::Receive()); }
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override {
    return Paced(ForwardingLine::ReceiveWaiting(wait_ms));
  }
  std::optional<std::uint8_t> ReceiveSoonAfterSend(int wait_us) override {
    return Paced(ForwardingLine::ReceiveSoonAfterSend(wait_us));
  }

 private:
  // An empty answer is paced too, so time-outs also take their simulated time.
  std::optional<std::uint8_t> Paced(std::optional<std::uint8_t> byte) {
    const double ms = board_.StatesToMilliseconds(board_.Now() - start_states_);
    // The deadline counts from the opening, not from the last answer, so oversleeping does not add
    // up: with 250 ms simulated and 240 ms passed it waits 10 ms, and with 260 ms passed it
    // returns at once.
    std::this_thread::sleep_until(start_wall_ + std::chrono::duration<double, std::milli>(ms));
    return byte;
  }

  // Not owned: the board must outlive the line.
  sim::Board& board_;
  sim::States start_states_;
  std::chrono::steady_clock::time_point start_wall_;
};

// The monitor's line to the board in user mode: held to wall time, and once the CPU has stopped on
// what it cannot run (an unknown instruction, a fetch from nowhere), an error says so, since the
// board will send nothing more.
class UserModeLine final : public link::ForwardingLine {
 public:
  UserModeLine(sim::Board& board, Reporter* reporter)
      : ForwardingLine(std::make_unique<RealtimeLine>(sim::MakeSimulatedLine(board), board)),
        board_(board),
        reporter_(reporter) {}
  std::optional<std::uint8_t> Receive() override { return Looked(ForwardingLine::Receive()); }
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override {
    return Looked(ForwardingLine::ReceiveWaiting(wait_ms));
  }

 private:
  std::optional<std::uint8_t> Looked(std::optional<std::uint8_t> byte) {
    if (!stop_told_ && reporter_ != nullptr && board_.StopState() == sim::BoardStop::kFault) {
      stop_told_ = true;
      Event e;
      e.kind = Event::Kind::kError;
      e.board = 0;
      e.port = std::string(text::kSimPort);
      e.message = std::string(text::kSimCpuStopped) + board_.StopReason();
      reporter_->Report(e);
    }
    return byte;
  }

  sim::Board& board_;
  Reporter* reporter_;
  bool stop_told_ = false;
};

}  // namespace

void ReportNote(Reporter& reporter, const std::string& message) {
  Event e;
  e.kind = Event::Kind::kNote;
  e.board = 0;
  e.port = std::string(text::kSimPort);
  e.message = message;
  reporter.Report(e);
}

void ResetIntoUserMode(sim::Board& board) {
  board.DropBytesToHost();
  board.SetHostLine(kUserModeBitRate);
  board.PowerOnUserMode();
}

std::unique_ptr<link::SerialLine> MakeUserModeLine(sim::Board& board, Reporter* reporter) {
  return std::make_unique<UserModeLine>(board, reporter);
}

std::int64_t FirstDifference(const std::uint8_t* flash, const std::uint8_t* image) {
  for (std::size_t i = 0; i < image::kImageSize; ++i) {
    if (flash[i] != image[i]) return static_cast<std::int64_t>(i);
  }
  return -1;
}

ExitCode RunOnSimulatedBoard(std::int32_t send_length, const SimRunOptions& options,
                             const sim::BoardOptions& board_options, Reporter& reporter,
                             const std::atomic<bool>& cancel) {
  static_assert(sim::Board::kFlashSize == image::kImageSize);
  sim::Board board(board_options);
  board.PowerOnBootMode();
  const std::string port(text::kSimPort);

  link::PortOpener opener = [&board, &options](const std::string&) -> std::unique_ptr<link::SerialLine> {
    std::unique_ptr<link::SerialLine> line = sim::MakeSimulatedLine(board);
    if (options.realtime) return std::make_unique<RealtimeLine>(std::move(line), board);
    return line;
  };

  BoardUi ui(reporter, 0, port, cancel);
  BoardOutcome outcome = RunBoard(port, opener, send_length, ui, nullptr, options.run);

  bool matches = false;
  if (outcome.code == ExitCode::kSuccess) {
    const std::int64_t at = FirstDifference(board.FlashContents(), image::ImageBuffer().data());
    if (at < 0) {
      ReportNote(reporter, std::string(text::kSimMatches));
      matches = true;
    } else {
      char detail[64];
      std::snprintf(detail, sizeof detail, "%06llX (flash %02X, image %02X)", static_cast<unsigned long long>(at),
                    board.FlashContents()[at], image::ImageBuffer()[static_cast<std::size_t>(at)]);
      const std::string message = std::string(text::kSimDiffers) + detail;
      ui.ShowError(message);
      outcome = {ExitCode::kVerify, message};
    }
  }

  if (matches && options.then) {
    BoardOutcome after = options.then(board);
    if (after.code != ExitCode::kSuccess) outcome = std::move(after);
  }

  // The dump is written on every path: after a failure it shows how far the board got.
  if (!options.dump_path.empty()) {
    if (sim::WriteDumpFile(options.dump_path, board.FlashContents(), sim::Board::kFlashSize) == 0) {
      ReportNote(reporter, std::string(text::kSimDumped) + options.dump_path);
    } else {
      const std::string message = std::string(text::kErrorWriting) + options.dump_path;
      ui.ShowError(message);
      if (outcome.code == ExitCode::kSuccess) outcome = {ExitCode::kFile, message};
    }
  }

  ReportResult(reporter, 0, port, outcome);
  if (outcome.code != ExitCode::kSuccess || !options.after_programming) return outcome.code;
  ResetIntoUserMode(board);
  ReportNote(reporter, std::string(text::kSimUserMode));
  return options.after_programming(board);
}

}  // namespace zq::cli
