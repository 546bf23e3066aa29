/*
 * Turns a finished run, or one event of it, into text: a summary line, a JUnit XML document or a
 * single JSON object. Names and messages pass through XmlEscape or JsonEscape, which both rely on
 * Utf8Length to tell text from stray bytes. JunitReport puts the text of SummaryLine into a
 * failure element, and WriteJunitReport stores the finished document. Nothing is kept between
 * calls, so they need no particular order.
 */
#include "sim/scenario/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/scenario/text_format.h"

namespace zq::sim::scenario {
namespace {

constexpr const char* kPassedLine = "scenario \"%s\" passed: %zu step(s) in %.6f s of simulated time";
constexpr const char* kFailedLine = "scenario \"%s\" %s: %s; last line of output: %s";
constexpr const char* kStepLine = "step %d %.6f s - %.6f s %s %s: %s\n";

// The length of the valid UTF-8 sequence at `i`, or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  // `i` must be below text.size(), since this byte is read before any check. For E2 82 AC the
  // value starts at 2, becomes 2 * 64 + 2 = 130 and then 130 * 64 + 44 = 8364, which is U+20AC, so
  // the length is 3.
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return 1;
  std::size_t n;
  unsigned min;
  unsigned value;
  if ((b & 0xE0) == 0xC0) {
    n = 2, min = 0x80, value = b & 0x1Fu;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, min = 0x800, value = b & 0x0Fu;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, value = b & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid; the test also keeps the loop
  // inside the view.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    value = (value << 6) | (c & 0x3Fu);
  }
  // `min` rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and values
  // past U+10FFFF are not valid UTF-8 either.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  // XML 1.0 cannot hold U+FFFE and U+FFFF either; JSON can, but the two are no text anyway.
  if (value == 0xFFFE || value == 0xFFFF) return 0;
  return n;
}

std::string Hex(unsigned char c) { return Format("\\x%02X", c); }

const char* Passed(bool ok) { return ok ? "ok" : "FAILED"; }

}  // namespace

// Each name is a whole literal, so callers can hand data() to a %s; a name cut from a longer
// string would break that.
std::string_view OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kPassed: return "passed";
    case Outcome::kFailed: return "failed";
    case Outcome::kFailText: return "fail-text";
    case Outcome::kTimedOut: return "timed-out";
    case Outcome::kStopped: return "stopped";
  }
  return {};
}

std::string SummaryLine(const Scenario& scenario, const RunResult& result) {
  if (result.outcome == Outcome::kPassed) {
    return Format(kPassedLine, scenario.name.c_str(), result.steps.size(), result.Seconds(result.end));
  }
  const char* how = result.outcome == Outcome::kFailText   ? "hit a fail text"
                    : result.outcome == Outcome::kTimedOut ? "timed out"
                    : result.outcome == Outcome::kStopped  ? "was stopped by a signal"
                                                           : "failed, an expectation was not met";
  return Format(kFailedLine, scenario.name.c_str(), how, result.message.c_str(), Shown(result.last_line).c_str());
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t n = Utf8Length(text, i);
    // Only one byte is skipped, so the text resumes right behind a bad one: C3 41 gives \xC3 and
    // then A.
    if (n == 0) {
      out += Hex(static_cast<unsigned char>(c));
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // As references, so that a reader keeps them (a parser turns a bare CR into a line end, and
      // a bare line end in an attribute into a space).
      case '\r': out += "&#13;"; break;
      case '\n': out += "&#10;"; break;
      case '\t': out += "&#9;"; break;
      default:
        // XML 1.0 cannot hold most of these characters, not even as references, so they become
        // visible text: 0x1B is written as \x1B.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += Hex(static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
    ++i;
  }
  return out;
}

std::string JsonEscape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t n = Utf8Length(text, i);
    // n == 0 is left to the switch: such a byte is 0x80 or above, matches no case and ends in the
    // default branch.
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        // Control characters, and bytes that are not UTF-8 as the code point of the same number.
        if (n == 0 || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += Format("\\u%04X", static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

std::string JunitReport(const std::vector<ReportedRun>& runs) {
  int failures = 0;
  double total = 0;
  // A first pass, because the totals stand in the root element, ahead of the suites. Both pointers
  // of an entry are read without a null check, so the caller must set them and keep their targets
  // alive.
  for (const ReportedRun& r : runs) {
    failures += r.result->outcome != Outcome::kPassed ? 1 : 0;
    total += r.result->Seconds(r.result->end);
  }
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += Format("<testsuites name=\"zq5826-sim\" tests=\"%zu\" failures=\"%d\" errors=\"0\" time=\"%.6f\">\n",
                runs.size(), failures, total);
  for (const ReportedRun& run : runs) {
    const Scenario& scenario = *run.scenario;
    const RunResult& result = *run.result;
    const bool failed = result.outcome != Outcome::kPassed;
    const double seconds = result.Seconds(result.end);
    const std::string suite = XmlEscape(run.suite);
    xml += Format("  <testsuite name=\"%s\" tests=\"1\" failures=\"%d\" errors=\"0\" skipped=\"0\" time=\"%.6f\">\n",
                  suite.c_str(), failed ? 1 : 0, seconds);
    xml += Format("    <testcase name=\"%s\" classname=\"%s\" time=\"%.6f\">\n", XmlEscape(scenario.name).c_str(),
                  suite.c_str(), seconds);
    xml += "      <properties>\n";
    // Collected raw and escaped once as a whole further down; the property values are escaped one
    // by one.
    std::string steps;
    for (const StepResult& s : result.steps) {
      xml += Format("        <property name=\"step %d\" value=\"%s\"/>\n", s.number,
                    XmlEscape(Format("%.6f s - %.6f s %s %s: %s", result.Seconds(s.start), result.Seconds(s.end),
                                     Passed(s.ok), s.step->source.c_str(), s.message.c_str()))
                        .c_str());
      steps += Format(kStepLine, s.number, result.Seconds(s.start), result.Seconds(s.end), Passed(s.ok),
                      s.step->source.c_str(), s.message.c_str());
    }
    xml += "      </properties>\n";
    if (failed) {
      xml += Format("      <failure type=\"%s\" message=\"%s\">%s</failure>\n", OutcomeName(result.outcome).data(),
                    XmlEscape(result.message).c_str(), XmlEscape(SummaryLine(scenario, result)).c_str());
    }
    std::string out = result.output[0];
    if (!result.output[1].empty()) out += "\n--- SCI0 ---\n" + result.output[1];
    xml += "      <system-out>" + XmlEscape(out) + "</system-out>\n";
    xml += "      <system-err>" + XmlEscape(steps) + "</system-err>\n";
    xml += "    </testcase>\n  </testsuite>\n";
  }
  xml += "</testsuites>\n";
  return xml;
}

std::string WriteJunitReport(const std::string& path, const std::vector<ReportedRun>& runs) {
  // Built before the file is opened, so an exception while building leaves an existing report as
  // it was.
  const std::string xml = JunitReport(runs);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "cannot write " + path + ": " + std::strerror(errno);
  const bool written = std::fwrite(xml.data(), 1, xml.size(), f) == xml.size();
  // Saved because fclose may change errno.
  const int error = errno;
  // fclose stands first so that the file is closed after a failed write too. It can also fail by
  // itself, when buffered data is written out only then.
  if (std::fclose(f) != 0 || !written) return "cannot write " + path + ": " + std::strerror(written ? errno : error);
  return {};
}

// clock_hz is a divisor and must not be zero. At 20,000,000 a time-out of 5,000,000 states is
// written as 0.250000.
std::string JsonScenarioStart(const Scenario& scenario, double clock_hz) {
  return Format("{\"event\":\"scenario\",\"name\":\"%s\",\"steps\":%zu,\"timeout_s\":%.6f}",
                JsonEscape(scenario.name).c_str(), scenario.steps.size(),
                static_cast<double>(scenario.timeout) / clock_hz);
}

std::string JsonStep(const StepResult& step, double clock_hz) {
  return Format(
      "{\"event\":\"step\",\"step\":%d,\"kind\":\"%s\",\"line\":%d,\"source\":\"%s\",\"ok\":%s,\"start_s\":%.6f,"
      "\"end_s\":%.6f,\"message\":\"%s\"}",
      step.number, KindName(step.step->kind).data(), step.step->line, JsonEscape(step.step->source).c_str(),
      step.ok ? "true" : "false", static_cast<double>(step.start) / clock_hz, static_cast<double>(step.end) / clock_hz,
      JsonEscape(step.message).c_str());
}

std::string JsonSerial(Channel channel, std::string_view text) {
  return Format("{\"event\":\"serial\",\"channel\":\"%s\",\"text\":\"%s\"}", ChannelName(channel).data(),
                JsonEscape(text).c_str());
}

// The runner writes failed_step only when a step fails; after a pass it shows the initial value of
// RunResult. The exit status is the caller's and is not derived from the outcome here.
std::string JsonResult(const Scenario& scenario, const RunResult& result, int exit_status) {
  return Format(
      "{\"event\":\"result\",\"name\":\"%s\",\"outcome\":\"%s\",\"status\":%d,\"failed_step\":%d,\"time_s\":%.6f,"
      "\"message\":\"%s\",\"last_line\":\"%s\"}",
      JsonEscape(scenario.name).c_str(), OutcomeName(result.outcome).data(), exit_status, result.failed_step,
      result.Seconds(result.end), JsonEscape(result.message).c_str(), JsonEscape(result.last_line).c_str());
}

}  // namespace zq::sim::scenario
