#pragma once
// The four ways zq5826-flash shows a run: a live display on a terminal, plain lines for logs and
// pipes, errors only (--quiet), and one JSON object per event (--json). Errors always go to the
// error stream, with the same texts in every mode.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/events.h"

namespace zq::cli {

// A terminal: phase, bar, percent, bytes, rate and time left, redrawn in place; with several boards
// one status line per board (`ports`, in board order) and their errors after the display. Each
// redraw fits the lines to `columns()`, the terminal's width at that moment.
std::unique_ptr<Reporter> MakeTerminalReporter(std::ostream& out, std::ostream& err, std::vector<std::string> ports,
                                               std::function<int()> columns = {});
// Plain lines: one per phase start and per ten percent; with several boards each line starts with
// the port name.
std::unique_ptr<Reporter> MakePlainReporter(std::ostream& out, std::ostream& err, bool several_boards);
// Errors only; with several boards each starts with the port name.
std::unique_ptr<Reporter> MakeQuietReporter(std::ostream& err, bool several_boards);
// One JSON object per line on `out`; error messages also go to `err` as plain text.
std::unique_ptr<Reporter> MakeJsonReporter(std::ostream& out, std::ostream& err, bool several_boards);

// Display helpers of the terminal reporter, shared with its tests.
std::string FormatBytes(std::int64_t bytes);      // "512 B", "34.0 KiB"
std::string FormatRate(double bytes_per_second);  // "1.1 KiB/s"
std::string FormatDuration(double seconds);       // "0:42", "1:02:03", "--:--" when unknown
std::string ProgressBar(int percent, int width);  // "[#####-----]"
std::string PhaseName(Phase phase);

// The live status line of a tick (`prefix` names the board when there are several), at most
// `columns` - 1 characters long, so that the terminal never wraps it: a wrapped line would stay
// behind at every redraw. The extended writer's contents end with the bulk frame size. Where the
// whole line does not fit, fields go in this order: the frame size, the rate, the bytes, bar columns
// (down to ten), the bar, the time left; phase and percent stay, and whatever is still too long is
// cut.
std::string LiveLine(const std::string& prefix, const Event& tick, int columns);
// `text` cut to at most `max_bytes` bytes, not inside a UTF-8 sequence.
std::string CutToWidth(const std::string& text, int max_bytes);

}  // namespace zq::cli
