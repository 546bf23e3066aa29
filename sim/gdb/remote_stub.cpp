/*
 * Turns GDB's bytes into calls on a Target and the results into framed replies. Receive() runs the
 * bytes through the packet reader, acknowledges a good packet and hands its payload to Handle(),
 * whose returned string Send() frames and remembers; an error is simply the string E01, an
 * unsupported request an empty one. A continue or step breaks that pattern: it sets the state to
 * kRunning and leaves the reply owed, so the owner has to keep calling Poll(), or Exited() at the
 * end of the run, until one of them sends it. The breakpoint and watchpoint lists kept here are
 * handed to the target whole after a change.
 */
#include "sim/gdb/remote_stub.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace zq::sim::gdb {
namespace {

constexpr std::string_view kOk = "OK";
constexpr std::string_view kError = "E01";
// PacketSize is in hex: 0x1000 is 4096, the value of kMaxPacket, so the two have to change
// together.
constexpr std::string_view kSupported = "PacketSize=1000;qXfer:features:read+;swbreak+";
constexpr std::string_view kFeaturesRead = "qXfer:features:read:target.xml:";
constexpr std::string_view kMonitor = "qRcmd,";
// The monitor commands' answers (GDB prints them as they stand).
constexpr std::string_view kMonitorHelp =
    "monitor reset  reset the chip and stop it before its first instruction\n"
    "monitor help   list these commands\n";
constexpr std::string_view kMonitorReset = "The chip is reset and stopped before its first instruction.\n";
constexpr std::string_view kMonitorNoReset = "This board cannot be reset from here.\n";
constexpr std::string_view kMonitorUnknownHead = "Unknown monitor command \"";  // + command
constexpr std::string_view kMonitorUnknownTail = "\"; \"monitor help\" lists the commands.\n";
// GDB's H8/300H takes its registers from its own layout (the 13 of the g packet) and warns about
// registers in a target description, so the description names the architecture only.
constexpr char kTargetXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "  <architecture>h8300h</architecture>\n"
    "</target>\n";

// A hex number that fills `text` wholly (at most 8 digits).
std::optional<std::uint32_t> ParseHex(std::string_view text) {
  // The limit counts digits, not value: a ninth digit would push the first out of the 32 bits, so
  // even "000000100" is refused.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return v;
}

// "A<sep>B" into its two hex numbers.
bool ParsePair(std::string_view text, char sep, std::uint32_t* a, std::uint32_t* b) {
  // Splits at the first separator. A second one ends up in the right half, where it is no hex
  // digit and fails the parse. The outputs are written only when both halves are good.
  const std::size_t at = text.find(sep);
  if (at == std::string_view::npos) return false;
  const auto first = ParseHex(text.substr(0, at));
  const auto second = ParseHex(text.substr(at + 1));
  if (!first || !second) return false;
  *a = *first;
  *b = *second;
  return true;
}

// Appends to `bytes`, and a bad digit leaves those decoded before it in place, so a caller must
// not use them after false. Empty text succeeds with no bytes.
bool ParseHexBytes(std::string_view hex, std::vector<std::uint8_t>* bytes) {
  if (hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]);
    const int lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes->push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  return true;
}

// Reads exactly four bytes. They are widened before the shift because a plain int would overflow
// for a first byte of 0x80 or more.
std::uint32_t BigEndian32(const std::uint8_t* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

}  // namespace

std::string_view TargetDescription() { return kTargetXml; }

// The target is held by reference and has to outlive the stub.
Stub::Stub(Target& target, Output output) : target_(target), output_(std::move(output)) {}

// Keeps the framed bytes so that a '-' gets the same packet again. The lone '+' and '-' go
// straight to output_ and so never replace it.
void Stub::Send(std::string_view payload) {
  last_sent_ = Frame(payload);
  output_(last_sent_);
}

// The new reader drops a packet half received on the old connection, and the empty last_sent_
// keeps a '-' on the new one from fetching an old reply. Only the stub's own state becomes halted;
// Target::Halt() is not called.
void Stub::Reset() {
  breakpoints_.clear();
  watchpoints_.clear();
  target_.SetBreakpoints({});
  target_.SetWatchpoints({});
  reader_ = PacketReader();
  last_sent_.clear();
  last_stop_ = "S05";
  state_ = State::kHalted;
}

void Stub::Receive(std::string_view bytes) {
  for (char c : bytes) {
    switch (reader_.Feed(c)) {
      case PacketReader::Kind::kNone:
      case PacketReader::Kind::kAck: break;
      case PacketReader::Kind::kNack:
        if (!last_sent_.empty()) output_(last_sent_);
        break;
      case PacketReader::Kind::kBadChecksum: output_("-"); break;
      case PacketReader::Kind::kInterrupt:
        // Halt() only asks; the stop reply goes out later, from Poll(). An interrupt while the
        // chip is halted is dropped, since no reply is owed.
        if (state_ == State::kRunning) target_.Halt();
        break;
      case PacketReader::Kind::kPacket: {
        output_("+");
        if (state_ == State::kRunning) {
          // GDB waits for the stop reply; only its interrupt means something now.
          break;
        }
        const std::string payload = reader_.payload();
        // Taken here and not in Handle(), because a string returned from there would be sent even
        // if empty, as "$#00".
        if (payload == "k") {  // no reply
          state_ = State::kKilled;
          break;
        }
        const std::string reply = Handle(payload);
        // Handle() may have changed the state. After a good c or s the reply is withheld until the
        // stop, while "czz" leaves the chip halted and its E01 goes out. D and vKill change the
        // state too, but their OK is still sent.
        if (state_ != State::kRunning) Send(reply);
        break;
      }
    }
    // What follows a kill or detach in the same call is dropped.
    if (state_ == State::kKilled || state_ == State::kDetached) return;
  }
}

bool Stub::Poll() {
  if (state_ != State::kRunning) return false;
  StopEvent stop;
  if (!target_.TakeStop(&stop)) return false;
  // Stored as well as sent, so that a later '?' repeats it. Leaving kRunning makes one stop yield
  // one reply: the next Poll() returns false.
  last_stop_ = StopReply(stop);
  state_ = State::kHalted;
  Send(last_stop_);
  return true;
}

bool Stub::Exited(int code) {
  if (state_ != State::kRunning) return false;
  char text[8];
  // Masked to the two hex digits that W carries: 5 gives W05, -1 gives Wff.
  std::snprintf(text, sizeof text, "W%02x", static_cast<unsigned>(code) & 0xFF);
  last_stop_ = text;
  state_ = State::kHalted;
  Send(last_stop_);
  return true;
}

std::string Stub::StopReply(const StopEvent& stop) const {
  std::string reply;
  switch (stop.kind) {
    case StopEvent::Kind::kBreakpoint: return "T05swbreak:;";
    case StopEvent::Kind::kStep: return "T05";
    case StopEvent::Kind::kInterrupt: return "T02";
    case StopEvent::Kind::kCpuStopped: return "T04";
    case StopEvent::Kind::kWatch:
      // The address goes out as 8 digits: a write watch at 0xffef20 gives "T05watch:00ffef20;".
      reply = stop.watch_kind == WatchKind::kWrite  ? "T05watch:"
              : stop.watch_kind == WatchKind::kRead ? "T05rwatch:"
                                                    : "T05awatch:";
      AppendHex32(&reply, stop.watch_address);
      reply += ';';
      return reply;
  }
  return "T05";
}

std::string Stub::Handle(std::string_view packet) {
  // Needed before the next line: substr(1) of an empty view throws.
  if (packet.empty()) return {};
  const std::string_view args = packet.substr(1);
  switch (packet[0]) {
    case '?': return last_stop_;
    case 'g': return packet.size() == 1 ? ReadRegisters() : std::string(kError);
    case 'G': return WriteRegisters(args);
    case 'p': {
      const auto n = ParseHex(args);
      // The number is hex: "p9" is the pc, and "pd" is 13, one past the last register.
      if (!n || *n >= kRegisterCount) return std::string(kError);
      std::string out;
      AppendHex32(&out, target_.ReadRegister(static_cast<int>(*n)));
      return out;
    }
    case 'P': {
      std::uint32_t n = 0, v = 0;
      // ParsePair() takes short numbers, but a register value must have all 8 digits: '=' and 8
      // digits make 9. "3=123" leaves 4 and is refused.
      if (!ParsePair(args, '=', &n, &v) || n >= kRegisterCount || args.size() - args.find('=') != 9) {
        return std::string(kError);
      }
      target_.WriteRegister(static_cast<int>(n), v);
      return std::string(kOk);
    }
    case 'm': return ReadMemory(args);
    case 'M': return WriteMemory(args, false);
    case 'X': return WriteMemory(args, true);
    case 'c': return Resume(args, false);
    case 's': return Resume(args, true);
    case 'Z': return BreakOrWatch(args, true);
    case 'z': return BreakOrWatch(args, false);
    // The breakpoints and watchpoints go before the chip is released; otherwise it could stop at
    // one with no GDB left to resume it.
    case 'D':
      breakpoints_.clear();
      watchpoints_.clear();
      target_.SetBreakpoints({});
      target_.SetWatchpoints({});
      target_.Resume(false);
      state_ = State::kDetached;
      return std::string(kOk);
    case 'q': return Query(packet);
    case 'v':
      // Matched as a prefix because a process id follows, as in "vKill;1".
      if (packet.starts_with("vKill")) {
        state_ = State::kKilled;
        return std::string(kOk);
      }
      return {};
    default: return {};
  }
}

std::string Stub::ReadRegisters() {
  std::string out;
  for (int n = 0; n < kRegisterCount; ++n) AppendHex32(&out, target_.ReadRegister(n));
  return out;
}

std::string Stub::WriteRegisters(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  // Fewer than 13 registers are accepted, and the rest keep their values: 80 digits set registers
  // 0 to 9. All the checks come before the first write, so a refused packet changes nothing.
  if (!ParseHexBytes(hex, &bytes) || bytes.empty() || bytes.size() % 4 != 0 || bytes.size() > 4 * kRegisterCount) {
    return std::string(kError);
  }
  for (std::size_t n = 0; n < bytes.size() / 4; ++n) {
    target_.WriteRegister(static_cast<int>(n), BigEndian32(&bytes[4 * n]));
  }
  return std::string(kOk);
}

std::string Stub::ReadMemory(std::string_view args) {
  std::uint32_t address = 0, length = 0;
  // A byte takes two hex digits in the reply, so 2048 bytes already fill a 4096-byte payload.
  if (!ParsePair(args, ',', &address, &length) || length > kMaxPacket / 2) return std::string(kError);
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < length; ++i) {
    std::uint8_t b = 0;
    if (!target_.ReadMemory(address + i, &b)) break;  // the readable part, as GDB allows
    bytes.push_back(b);
  }
  // An error only if the very first byte was unreadable; a shorter reply tells GDB where the
  // readable part ends.
  if (bytes.empty() && length > 0) return std::string(kError);
  return ToHex(bytes.data(), bytes.size());
}

std::string Stub::WriteMemory(std::string_view args, bool binary) {
  const std::size_t colon = args.find(':');
  std::uint32_t address = 0, length = 0;
  if (colon == std::string_view::npos || !ParsePair(args.substr(0, colon), ',', &address, &length)) {
    return std::string(kError);
  }
  // Cut at the first colon, so binary data may itself contain ',' or ':' without upsetting the
  // parse.
  const std::string_view data = args.substr(colon + 1);
  std::vector<std::uint8_t> bytes;
  if (binary) {
    // The reader has already undone the escapes, so the length compared below counts real bytes.
    bytes.assign(data.begin(), data.end());
  } else if (!ParseHexBytes(data, &bytes)) {
    return std::string(kError);
  }
  if (bytes.size() != length) return std::string(kError);
  // Stops at the first byte the target refuses; the bytes before it stay written.
  for (std::uint32_t i = 0; i < length; ++i) {
    if (!target_.WriteMemory(address + i, bytes[i])) return std::string(kError);
  }
  return std::string(kOk);
}

std::string Stub::BreakOrWatch(std::string_view args, bool insert) {
  // type,addr,kind (kind: the breakpoint's size, or the watched length)
  if (args.size() < 2 || args[1] != ',') return std::string(kError);
  const char type = args[0];
  std::uint32_t address = 0, kind = 0;
  std::string_view rest = args.substr(2);
  rest = rest.substr(0, rest.find(';'));  // conditions and commands are not supported
  if (!ParsePair(rest, ',', &address, &kind)) return std::string(kError);
  // A breakpoint is identified by its address alone; its kind must parse but is not used.
  // Inserting one twice or removing an absent one changes nothing and is still OK, so a repeated
  // packet does no harm.
  if (type == '0') {
    const auto at = std::find(breakpoints_.begin(), breakpoints_.end(), address);
    if (insert && at == breakpoints_.end()) breakpoints_.push_back(address);
    if (!insert && at != breakpoints_.end()) breakpoints_.erase(at);
    target_.SetBreakpoints(breakpoints_);
    return std::string(kOk);
  }
  if (type < '2' || type > '4') return {};  // hardware breakpoints: not supported
  if (kind == 0) return std::string(kError);
  const WatchKind wk = type == '2' ? WatchKind::kWrite : type == '3' ? WatchKind::kRead : WatchKind::kAccess;
  const Watchpoint w{address, kind, wk};
  // A watchpoint matches on address, length and kind together, so a removal has to repeat the
  // values of its insertion.
  const auto at = std::find(watchpoints_.begin(), watchpoints_.end(), w);
  if (insert && at == watchpoints_.end()) watchpoints_.push_back(w);
  if (!insert && at != watchpoints_.end()) watchpoints_.erase(at);
  target_.SetWatchpoints(watchpoints_);
  return std::string(kOk);
}

std::string Stub::Resume(std::string_view args, bool step) {
  if (!args.empty()) {
    // Parsed before anything is touched: a bad address leaves the chip halted and the registers as
    // they were.
    const auto pc = ParseHex(args);
    if (!pc) return std::string(kError);
    target_.WriteRegister(kRegPc, *pc);
  }
  target_.Resume(step);
  state_ = State::kRunning;
  return {};
}

std::string Stub::Query(std::string_view packet) {
  if (packet.starts_with("qSupported")) return std::string(kSupported);
  if (packet.starts_with(kFeaturesRead)) {
    std::uint32_t offset = 0, length = 0;
    if (!ParsePair(packet.substr(kFeaturesRead.size()), ',', &offset, &length)) return std::string(kError);
    const std::string_view xml = kTargetXml;
    // Ends the transfer, and also keeps substr() below from throwing on an offset past the end.
    if (offset >= xml.size()) return "l";
    // substr() clips the length at the end of the text. 'm' tells GDB to ask again from a higher
    // offset, 'l' that this was the last part.
    const std::string_view part = xml.substr(offset, length);
    // The reply's first letter, then the part (appended: GCC 12 at -O3 misjudges "x" + string).
    std::string reply(offset + part.size() >= xml.size() ? "l" : "m");
    reply += part;
    return reply;
  }
  // Has to come after the target.xml test, which shares this prefix.
  if (packet.starts_with("qXfer:")) return "E00";
  if (packet.starts_with(kMonitor)) return Monitor(packet.substr(kMonitor.size()));
  return {};
}

std::string Stub::Monitor(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  if (!ParseHexBytes(hex, &bytes)) return std::string(kError);
  std::string command(bytes.begin(), bytes.end());
  // GDB passes the words as typed: blanks around them do not count.
  const std::size_t first = command.find_first_not_of(" \t");
  // For "  help " the first non-blank is at 2 and the last at 5, so 5 - 2 + 1 = 4 characters are
  // kept. A command of blanks only becomes empty and is answered as unknown.
  command =
      first == std::string::npos ? std::string() : command.substr(first, command.find_last_not_of(" \t") - first + 1);
  std::string text;
  if (command == "help") {
    text = kMonitorHelp;
  } else if (command == "reset") {
    // GDB has the old registers cached; its next stop or "maintenance flush register-cache" reads
    // the new ones. Breakpoints and watchpoints stay inserted.
    text = target_.ResetChip() ? kMonitorReset : kMonitorNoReset;
    last_stop_ = "S05";
  } else {
    // A mistyped command is answered with text for the user to read; E01 is kept for hex that does
    // not decode.
    text = kMonitorUnknownHead;
    text += command;
    text += kMonitorUnknownTail;
  }
  return ToHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace zq::sim::gdb
