/*
 * Loads the image into the shared image buffer, programs it onto one board or several at once, and
 * turns the end of each run into an exit code and a message. A load has to succeed first, because
 * RunBoard takes the bytes from image::ImageBuffer() and is passed only their send length.
 * RunBoards then takes each target through RunBoard and ReportResult and folds the codes of
 * several boards with Worst. Board threads share the reporter, the cancel flag and the image
 * buffer, but each writes its outcome to a slot of its own.
 */
#include "cli/flash_run.h"

#include <exception>
#include <thread>

#include "cli/texts.h"
#include "image/image_buffer.h"
#include "image/image_load.h"
#include "link/adapter_hint.h"
#include "link/run.h"

namespace zq::cli {
namespace {

// Error boxes of the load, which belongs to no board.
class LoadErrorBox final : public image::ErrorBox {
 public:
  explicit LoadErrorBox(Reporter& reporter) : reporter_(reporter) {}
  // The load's interface passes a text alone, so it goes out with an empty reason; LoadImageFile
  // calls the other overload when it has one.
  void ShowError(const std::string& text) override { ShowError(text, {}); }
  void ShowError(const std::string& text, const std::string& reason) {
    Event e;
    e.kind = Event::Kind::kError;
    e.message = text;
    e.reason = reason;
    reporter_.Report(e);
  }

 private:
  Reporter& reporter_;
};

}  // namespace

std::string LoadReason(const image::LoadReport& report, image::ImageFormat format) {
  return image::LoadProblemText(report, format);
}

std::string PortOpenReason(link::PortOpenError error) {
  switch (error) {
    case link::PortOpenError::kNoSuchPort: return std::string(text::kReasonNoSuchPort);
    case link::PortOpenError::kBusy: return std::string(text::kReasonPortBusy);
    case link::PortOpenError::kPermissionDenied:
#ifdef __linux__
      return std::string(text::kReasonPortDenied) + std::string(text::kReasonDialoutHint);
#else
      return std::string(text::kReasonPortDenied);
#endif
    case link::PortOpenError::kNotASerialPort: return std::string(text::kReasonNotSerial);
    case link::PortOpenError::kNameTooLong: return std::string(text::kReasonPortNameTooLong);
    case link::PortOpenError::kNone:
    case link::PortOpenError::kOther: break;
  }
  return {};
}

LoadOutcome LoadImageFile(const std::string& path, Format format, Reporter& reporter, const std::atomic<bool>& cancel,
                          bool strict) {
  LoadErrorBox box(reporter);
  image::LoadReport report;
  image::LoadOptions options;
  // Relaxed order is enough: the flag is only polled and guards no other data.
  options.keep_going = [&cancel] { return !cancel.load(std::memory_order_relaxed); };
  options.report = &report;
  // The flasher's file names are UTF-8 (cli/arguments.h).
  options.path_text = image::PathText::kUtf8;
  options.strict = strict;
  LoadOutcome outcome;
  const image::LoadedImage loaded = image::LoadImageFile(path, format, box, options);
  outcome.image_length = loaded.length;
  // A negative length marks a failed load, and only then does report.problem tell a stop from a
  // file that could not be read. send_length stays 0 on both failure paths.
  if (outcome.image_length < 0) {
    if (report.problem == image::LoadProblem::kStopped) {
      outcome.code = ExitCode::kCancelled;
      outcome.message = std::string(text::kCancelledBeforeStart);
      box.ShowError(outcome.message);
      return outcome;
    }
    outcome.code = ExitCode::kFile;
    outcome.message = std::string(text::kErrorReading) + path;
    // The format comes from the load's result, since the requested one may be kAuto.
    box.ShowError(outcome.message, LoadReason(report, loaded.format));
    return outcome;
  }
  outcome.send_length = image::SendLength(outcome.image_length);
  Event e;
  e.kind = Event::Kind::kLoaded;
  e.file = path;
  e.image_length = outcome.image_length;
  e.send_length = outcome.send_length;
  reporter.Report(e);
  return outcome;
}

BoardTarget NativeTarget(const std::string& port) {
  // The opener and the target own this cell together, so a copied target still reads the reason
  // its opener wrote.
  auto why = std::make_shared<link::PortOpenError>(link::PortOpenError::kNone);
  return {port, [why](const std::string& name) { return link::OpenNativePortWithReason(name, *why); }, why,
          link::AdapterHint(port)};
}

namespace {

// How a board's run ended, as the flasher reports it.
BoardOutcome Outcome(const link::RunError& last, BoardUi& ui, const RunOptions& run, int bit_rate) {
  const std::string& message = last.outcome.message;
  if (last.outcome.ok()) {
    return {ExitCode::kSuccess, std::string(text::kCompleted), bit_rate,
            run.verify ? std::string(text::kVerifyOk) : std::string()};
  }
  // A step that fails while the cancel flag is set counts as cancelled, except the handshake, which
  // does not look at the flag: a Ctrl-C during it stops the loader transfer at its first wait. The
  // second stage's download belongs to the loader transfer's class.
  if (last.outcome.result == link::StepResult::kCanceled) return {ExitCode::kCancelled, message, bit_rate};
  switch (last.step) {
    case link::Step::kOpen: return {ExitCode::kPort, message};
    case link::Step::kHandshake: return {ExitCode::kHandshake, message};
    case link::Step::kLoader:
    case link::Step::kSecondStage:
      return {ui.CancelRequested() ? ExitCode::kCancelled : ExitCode::kLoader, message, bit_rate};
    case link::Step::kVerify:
      // Only a mismatch means the flash differs. A verify step that ends otherwise leaves the
      // switch and is classed below like the contents transfer, or as cancelled when the flag is
      // set.
      if (last.outcome.result == link::StepResult::kMismatch) {
        return {ExitCode::kVerify, message, bit_rate, std::string(text::kVerifyDiffers)};
      }
      break;
    case link::Step::kRateChange:
    case link::Step::kContents: break;
  }
  return {ui.CancelRequested() ? ExitCode::kCancelled : ExitCode::kContents, message, bit_rate};
}

}  // namespace

BoardOutcome RunBoard(const std::string& port, const link::PortOpener& opener, std::int32_t send_length, BoardUi& ui,
                      const link::PortOpenError* open_error, const RunOptions& run,
                      std::unique_ptr<link::SerialLine>* kept_line) {
  // The pointer is handed over before Execute, because the opener writes the reason only while the
  // port is being opened.
  ui.SetOpenError(open_error);
  link::Run board_run(ui, image::ImageBuffer(), send_length, {run.baud, run.verify, run.frame_bytes});
  // The plan's size is used, since run.frame_bytes holds a default even when the run is not
  // extended.
  ui.SetFrameBytes(board_run.plan().frame_bytes);
  const link::RunError last = board_run.Execute(port, opener);
  // The contents went at the changed rate once the rate change has passed.
  const int bit_rate = run.baud > 0 && last.step > link::Step::kRateChange ? run.baud : 0;
  // With run.baud at 460800, a failure in kContents gets 460800 here, while one in kRateChange
  // itself gets 0, as the comparison is strict.
  BoardOutcome outcome = Outcome(last, ui, run, bit_rate);
  outcome.frame_bytes = board_run.plan().frame_bytes;
  // The line is taken before Close so that the caller receives it still open. A failed run leaves
  // *kept_line untouched.
  if (last.outcome.ok() && kept_line != nullptr) *kept_line = board_run.TakeLine();
  if (last.outcome.ok()) board_run.Close();
  return outcome;
}

void ReportResult(Reporter& reporter, int board, const std::string& port, const BoardOutcome& outcome) {
  Event e;
  e.kind = Event::Kind::kResult;
  e.board = board;
  e.port = port;
  e.code = outcome.code;
  e.message = outcome.message;
  e.bit_rate = outcome.bit_rate;
  e.verify = outcome.verify;
  e.frame_bytes = outcome.frame_bytes;
  reporter.Report(e);
}

ExitCode RunBoards(const std::vector<BoardTarget>& targets, std::int32_t send_length, Reporter& reporter,
                   const std::atomic<bool>& cancel, const RunOptions& run,
                   std::vector<std::unique_ptr<link::SerialLine>>* kept_lines) {
  // Both vectors get their full size before a thread starts, so no element moves while threads
  // write to their own slots without a lock.
  std::vector<BoardOutcome> outcomes(targets.size());
  if (kept_lines != nullptr) kept_lines->resize(targets.size());
  auto run_one = [&](std::size_t i) {
    try {
      BoardUi ui(reporter, static_cast<int>(i), targets[i].port, cancel);
      if (targets[i].hint) ui.Note(*targets[i].hint);
      outcomes[i] = RunBoard(targets[i].port, targets[i].opener, send_length, ui, targets[i].open_error.get(), run,
                             kept_lines != nullptr ? &(*kept_lines)[i] : nullptr);
    } catch (const std::exception& e) {
      // An exception that left a thread's function would end the whole program, so it becomes this
      // board's kInternal result and is reported like the others.
      outcomes[i] = {ExitCode::kInternal, std::string("internal error: ") + e.what()};
    }
    ReportResult(reporter, static_cast<int>(i), targets[i].port, outcomes[i]);
  };

  if (targets.size() == 1) {
    run_one(0);
    return outcomes[0].code;
  }

  std::vector<std::thread> threads;
  threads.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    try {
      // The index is copied into the thread because i moves on. If the thread cannot be started,
      // no element is added, so the join loop meets only running or finished threads.
      threads.emplace_back(run_one, i);
    } catch (const std::system_error& e) {
      // No thread for this board: it is reported and the others go on.
      outcomes[i] = {ExitCode::kInternal, std::string("internal error: ") + e.what()};
      ReportResult(reporter, static_cast<int>(i), targets[i].port, outcomes[i]);
    }
  }
  // The threads refer to this function's locals, so they must end before outcomes is read or the
  // function returns.
  for (std::thread& t : threads) t.join();

  Event summary;
  summary.kind = Event::Kind::kSummary;
  summary.code = ExitCode::kSuccess;
  summary.boards = static_cast<int>(targets.size());
  for (const BoardOutcome& o : outcomes) {
    // Severity decides, not the number: kInternal (1) beside kContents (7) gives kInternal, with
    // failed at 2.
    summary.code = Worst(summary.code, o.code);
    if (o.code != ExitCode::kSuccess) ++summary.failed;
  }
  reporter.Report(summary);
  return summary.code;
}

}  // namespace zq::cli
