/*
 * Builds a Scenario from YAML text, checking keys and values as it goes and converting durations
 * into states of the given clock. ParseScenario parses the text and hands the root node to a
 * Loader, which reads the top-level keys and then the steps in file order, looking up each step's
 * form in the StepKinds table. A value that doesn't fit throws a Refusal from wherever it is
 * found. ParseScenario turns that, or a YAML error, into one "line N: ..." message, so a load
 * gives either a whole scenario or the first error.
 */
#include "sim/scenario/scenario_file.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "sim/chip/ports.h"
#include "sim/chip/stimulus.h"

namespace zq::sim::scenario {
namespace {

// For the messages alone: LoadStep decides by StepKinds, so a new step needs an entry in both.
constexpr const char* kStepNames =
    "wait-serial, write-serial, set-pin, set-analog, delay, wait-pin, expect-pin, expect-period, "
    "reset, expect-memory";

// A refusal with the line it concerns.
struct Refusal {
  int line;
  std::string text;
};

// A node that stands nowhere (an empty file's) is on line 1.
int LineOf(const YAML::Node& node) { return std::max(node.Mark().line, 0) + 1; }

// Doesn't return, so helpers such as Level and ChannelOf can end in a call to it with no return
// after it.
[[noreturn]] void Refuse(const YAML::Node& node, std::string text) { throw Refusal{LineOf(node), std::move(text)}; }

std::string Scalar(const YAML::Node& node, const std::string& what) {
  if (!node.IsScalar()) Refuse(node, what + ": expected a single value");
  return node.Scalar();
}

// The keys of each step's map form, the required ones first; none: no map form.
struct StepKeys {
  Step::Kind kind;
  std::vector<const char*> keys;
  // How many of `keys`, counted from the front, must be given: 2 for expect-period means pin and
  // period. The order of a key list therefore matters.
  std::size_t required;
  bool text_form;  // also a plain text (wait-serial "ready", delay 20ms)
};

// Built on the first call and not changed after, so LoadStep can hold a pointer to an entry. delay
// and reset list no keys because LoadStep deals with them before it reads a map.
const std::vector<StepKeys>& StepKinds() {
  using K = Step::Kind;
  static const std::vector<StepKeys> kinds = {
      {K::kWaitSerial, {"text", "channel", "timeout"}, 1, true},
      {K::kWriteSerial, {"text", "channel"}, 1, true},
      {K::kSetPin, {"pin", "value"}, 2, false},
      {K::kSetAnalog, {"pin", "value"}, 2, false},
      {K::kDelay, {}, 0, true},
      {K::kWaitPin, {"pin", "value", "timeout"}, 2, false},
      {K::kExpectPin, {"pin", "value"}, 2, false},
      {K::kExpectPeriod, {"pin", "period", "tolerance", "edges", "timeout"}, 2, false},
      {K::kReset, {}, 0, false},
      {K::kExpectMemory, {"address", "bytes"}, 2, false},
  };
  return kinds;
}

std::string KeyList(const std::vector<const char*>& keys) {
  std::string list;
  for (const char* k : keys) list += (list.empty() ? "" : ", ") + std::string(k);
  return list;
}

// The keys of a map, each once and each one of `known`; the required ones present.
std::map<std::string, YAML::Node> Keys(const YAML::Node& map, const std::string& what,
                                       const std::vector<const char*>& known, std::size_t required) {
  std::map<std::string, YAML::Node> keys;
  for (const auto& entry : map) {
    const std::string key = Scalar(entry.first, what);
    bool ok = false;
    for (const char* k : known) ok |= key == k;
    if (!ok) Refuse(entry.first, "unknown key \"" + key + "\" in " + what + " (" + KeyList(known) + ")");
    if (!keys.emplace(key, entry.second).second) Refuse(entry.first, "\"" + key + "\" given twice in " + what);
  }
  for (std::size_t i = 0; i < required; ++i) {
    if (keys.count(known[i]) == 0) Refuse(map, what + " needs \"" + known[i] + "\"");
  }
  return keys;
}

// Reads one text's scenario. It keeps the raw lines beside the node tree because messages quote a
// step as it was written, and the nodes don't hold its comments and spacing.
class Loader {
 public:
  Loader(std::string_view text, double clock_hz) : clock_hz_(clock_hz) {
    std::size_t start = 0;
    // The `<=` gives a text that ends in a newline a last, empty line. Line N of the file is
    // lines_[N - 1]; a '\r' stays on its line until WithoutComment drops it.
    while (start <= text.size()) {
      const std::size_t end = text.find('\n', start);
      lines_.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  Scenario Load(const YAML::Node& root) {
    if (!root.IsMap()) Refuse(root, "expected a scenario: name, timeout (optional) and steps");
    const auto keys = Keys(root, "the scenario", {"name", "steps", "timeout", "fail-text"}, 2);
    Scenario scenario;
    scenario.name = Scalar(keys.at("name"), "name");
    if (scenario.name.empty()) Refuse(keys.at("name"), "name: empty");
    // The default goes in first and a given timeout replaces it: 30 s at 16 MHz is 480,000,000
    // states.
    scenario.timeout = Seconds(kDefaultTimeoutSeconds);
    if (keys.count("timeout")) scenario.timeout = Duration(keys.at("timeout"), "timeout");
    if (keys.count("fail-text")) {
      const YAML::Node& fail = keys.at("fail-text");
      if (fail.IsSequence()) {
        for (const auto& t : fail) scenario.fail_texts.push_back(Text(t, "fail-text"));
      } else {
        scenario.fail_texts.push_back(Text(fail, "fail-text"));
      }
    }
    const YAML::Node& steps = keys.at("steps");
    if (!steps.IsSequence() || steps.size() == 0) Refuse(steps, "steps: expected a list of steps");
    for (const auto& node : steps) scenario.steps.push_back(LoadStep(node));
    return scenario;
  }

 private:
  States Seconds(double s) const { return static_cast<States>(s * clock_hz_ + 0.5); }

  States Duration(const YAML::Node& node, const std::string& what) const {
    const std::string text = Scalar(node, what);
    const std::optional<States> d = ParseDuration(text, clock_hz_);
    if (!d) Refuse(node, what + ": bad duration \"" + text + "\": a number with its unit s, ms, us or ns, e.g. 200ms");
    return *d;
  }

  // Waits, writes and fail texts from a file all come through here, so they have at least one
  // character.
  static std::string Text(const YAML::Node& node, const std::string& what) {
    const std::string text = Scalar(node, what);
    if (text.empty()) Refuse(node, what + ": empty text");
    return text;
  }

  static int Pin(const YAML::Node& node) {
    const std::string text = Scalar(node, "pin");
    const int pin = FindPin(text);
    if (pin < 0) Refuse(node, "unknown pin \"" + text + "\": " + kPinNames);
    return pin;
  }

  // set-pin passes false for `floating_too`, the pin waits and checks pass true. 'Z' is stored as
  // 'z', so later code has one letter to compare.
  static char Level(const YAML::Node& node, bool floating_too) {
    const std::string text = Scalar(node, "value");
    if (text == "0" || text == "1") return text[0];
    if (floating_too && (text == "z" || text == "Z")) return 'z';
    Refuse(node, "bad value \"" + text + (floating_too ? "\": 0, 1 or z (floating)" : "\": 0 (low) or 1 (high)"));
  }

  // An analogue input's value: a voltage ("1.65V"), or a code 0-1023 where the pin is named ANn.
  static PinDrive Analog(const YAML::Node& pin_node, const YAML::Node& node, int pin) {
    const std::string name = Scalar(pin_node, "pin");
    // Goes by the pin's functions and not by the name written, so P7.0 passes as well as AN0.
    if (Ports::Functions(pin).find("AN") == std::string::npos) {
      Refuse(pin_node, "set-analog: " + name + " is no analogue input (AN0-AN7, P7.0-P7.7)");
    }
    // The spelling chooses the accepted forms for the same pin: AN0 takes "512" as a code, P7.0
    // takes a voltage alone.
    const bool by_analog_name =
        name.size() > 2 && (name[0] == 'A' || name[0] == 'a') && (name[1] == 'N' || name[1] == 'n');
    const std::string text = Scalar(node, "value");
    PinDrive drive;
    drive.pin = pin;
    if (!ParseAnalogValue(text, by_analog_name, &drive)) {
      Refuse(node, "bad value \"" + text + "\": a voltage (1.65V)" + (by_analog_name ? " or a code 0-1023" : ""));
    }
    return drive;
  }

  static Channel ChannelOf(const YAML::Node& node) {
    const std::string text = Scalar(node, "channel");
    if (text == "sci1" || text == "SCI1") return Channel::kSci1;
    if (text == "sci0" || text == "SCI0") return Channel::kSci0;
    Refuse(node, "bad channel \"" + text + "\": sci0 or sci1");
  }

  // The step as it stands in the file: its line without the list dash and a comment, or for a
  // step written over several lines, its flow form.
  std::string Source(const YAML::Node& step, const YAML::Node& value) const {
    const int line = LineOf(step);
    // "- NAME: VALUE" with VALUE on the same line; a step in flow style may share its line.
    const bool one_line = step.Style() != YAML::EmitterStyle::Flow &&
                          (!(value.IsMap() || value.IsSequence()) || value.Style() == YAML::EmitterStyle::Flow);
    // The line "  - delay: 20ms  # settle" gives "delay: 20ms". A step in flow style, or one whose
    // value is a block map or list, goes to the emitter below instead, since its line holds too
    // much or too little.
    if (one_line && line >= 1 && static_cast<std::size_t>(line) <= lines_.size()) {
      std::string text = WithoutComment(lines_[static_cast<std::size_t>(line) - 1]);
      std::size_t from = text.find_first_not_of(" \t");
      if (from != std::string::npos && text[from] == '-') from = text.find_first_not_of(" \t", from + 1);
      if (from != std::string::npos) return text.substr(from);
    }
    YAML::Emitter out;
    out << YAML::Flow << step;
    return out.c_str();
  }

  static std::string WithoutComment(std::string_view line) {
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quote != 0) {
        // A backslash escapes within double quotes only, so the character after it is skipped and
        // \" doesn't end the text. In single quotes '' closes and reopens the text, which leaves
        // `quote` right.
        if (c == '\\' && quote == '"') {
          ++i;
        } else if (c == quote) {
          quote = 0;
        }
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
        // In YAML a # starts a comment only at the start of a line or after a blank, so a plain
        // a#b is kept whole.
        line = line.substr(0, i);
        break;
      }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    return std::string(line);
  }

  Step LoadStep(const YAML::Node& node) {
    // A second key at the step's own level, such as a timeout beside wait-serial, makes the size 2
    // and is refused; it belongs in the value's map.
    if (!node.IsMap() || node.size() != 1) {
      Refuse(node, std::string("expected a step: one of ") + kStepNames + ", as \"- NAME: VALUE\"");
    }
    const auto entry = *node.begin();
    const std::string name = Scalar(entry.first, "step");
    const StepKeys* kind = nullptr;
    // kRunToEnd isn't in the table, so a file that writes "run" is refused as an unknown step.
    for (const StepKeys& k : StepKinds()) {
      if (name == KindName(k.kind)) kind = &k;
    }
    if (kind == nullptr) Refuse(entry.first, "unknown step \"" + name + "\" (" + kStepNames + ")");
    const YAML::Node& value = entry.second;
    Step step;
    step.kind = kind->kind;
    step.line = LineOf(node);
    step.source = Source(node, value);
    using K = Step::Kind;
    if (step.kind == K::kReset) {
      if (!value.IsNull() && !(value.IsMap() && value.size() == 0)) Refuse(value, "reset: takes no keys ({})");
      return step;
    }
    if (step.kind == K::kDelay) {
      step.duration = Duration(value, name);
      return step;
    }
    if (kind->text_form && value.IsScalar()) {
      step.text = Text(value, name);
      return step;
    }
    if (!value.IsMap()) {
      Refuse(value, name + ": expected {" + KeyList(kind->keys) + "}" + (kind->text_form ? " or a text" : ""));
    }
    const auto keys = Keys(value, name, kind->keys, kind->required);
    auto has = [&keys](const char* key) { return keys.count(key) != 0; };
    if (has("text")) step.text = Text(keys.at("text"), name + " text");
    if (has("channel")) step.channel = ChannelOf(keys.at("channel"));
    if (has("timeout")) step.timeout = Duration(keys.at("timeout"), name + " timeout");
    if (has("pin")) step.pin = Pin(keys.at("pin"));
    // Here `value` is a voltage or a code and not a level, so this test must come before the Level
    // branch, which would refuse "1.65V".
    if (step.kind == K::kSetAnalog) {
      step.analog = Analog(keys.at("pin"), keys.at("value"), step.pin);
    } else if (has("value")) {
      step.level = Level(keys.at("value"), step.kind != K::kSetPin);
    }
    if (has("period")) {
      step.period = Duration(keys.at("period"), "period");
      if (step.period == 0) Refuse(keys.at("period"), "period: must be longer than 0");
    }
    if (has("tolerance")) {
      const YAML::Node& t = keys.at("tolerance");
      const std::string text = Scalar(t, "tolerance");
      // A percentage must end in '%', so it can't be mistaken for a time: "1%" sets tolerance to
      // 0.01, while "2ms" at 16 MHz sets tolerance_states to 32,000.
      if (const std::optional<double> percent = ParsePercent(text)) {
        step.tolerance = *percent;
      } else if (const std::optional<States> d = ParseDuration(text, clock_hz_)) {
        step.tolerance_states = *d;
      } else {
        Refuse(t, "tolerance: bad value \"" + text + "\": a percentage (1%) or a time (2ms)");
      }
    }
    if (has("edges")) {
      const YAML::Node& e = keys.at("edges");
      const std::string text = Scalar(e, "edges");
      int edges = 0;
      // stoi throws for a text with no number or one too large, and stops at trailing characters:
      // "10x" uses 2 of 3. These cases all become 0, which the range check refuses.
      try {
        std::size_t used = 0;
        edges = std::stoi(text, &used, 10);
        if (used != text.size()) edges = 0;
      } catch (const std::exception&) {
        edges = 0;
      }
      // Edges 1 and 3 go the same way, so three edges are the fewest that span a whole cycle.
      if (edges < 3 || edges > 100000) Refuse(e, "edges: \"" + text + "\": a whole number from 3 (one cycle) up");
      step.edges = edges;
    }
    if (has("address")) {
      const std::string text = Scalar(keys.at("address"), "address");
      const std::optional<Address> a = ParseAddress(text);
      if (!a)
        Refuse(keys.at("address"), "address: bad address \"" + text + "\": 0x hexadecimal or decimal, below 0x1000000");
      step.address = *a;
    }
    if (has("bytes")) step.bytes = Bytes(keys.at("bytes"));
    return step;
  }

  static std::vector<std::uint8_t> Bytes(const YAML::Node& node) {
    std::vector<std::uint8_t> bytes;
    if (node.IsSequence()) {
      // List elements are read as addresses are, so [10] is ten and sixteen is written 0x10. The
      // text form is hexadecimal throughout, where "10" is sixteen.
      for (const auto& b : node) {
        const std::string text = Scalar(b, "bytes");
        const std::optional<Address> v = ParseAddress(text);
        if (!v || *v > 0xFF) Refuse(b, "bytes: bad byte \"" + text + "\"");
        bytes.push_back(static_cast<std::uint8_t>(*v));
      }
      if (bytes.empty()) Refuse(node, "bytes: none given");
      return bytes;
    }
    const std::string text = Scalar(node, "bytes");
    const std::optional<std::vector<std::uint8_t>> parsed = ParseBytes(text);
    if (!parsed)
      Refuse(node, "bytes: bad bytes \"" + text + "\": hexadecimal bytes separated by spaces, e.g. \"01 02\"");
    return *parsed;
  }

  double clock_hz_;
  std::vector<std::string> lines_;
};

}  // namespace

LoadResult ParseScenario(std::string_view text, double clock_hz) {
  LoadResult result;
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    // `scenario` is assigned after Load returns, so a refusal leaves it empty.
    result.scenario = Loader(text, clock_hz).Load(root);
  } catch (const Refusal& r) {
    result.error = "line " + std::to_string(r.line) + ": " + r.text;
  } catch (const YAML::Exception& e) {
    result.error = "line " + std::to_string(std::max(e.mark.line, 0) + 1) + ": " + e.msg;
  }
  return result;
}

LoadResult LoadScenarioFile(const std::string& path, double clock_hz) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    LoadResult result;
    result.error = "cannot read " + path + ": " + std::strerror(errno);
    return result;
  }
  LoadResult result = ParseScenario(text.str(), clock_hz);
  if (!result.error.empty()) result.error = path + ": " + result.error;
  return result;
}

}  // namespace zq::sim::scenario
