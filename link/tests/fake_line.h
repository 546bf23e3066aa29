#pragma once
// A scripted serial line and a recording user interface for the phases' tests.
//
// The scripted line answers each Receive() with the next entry of a script (none once the script is
// used up). A recording line around it (or around the simulated board) and the recording user
// interface write every call into one Trace, so a test sees the exact order of bytes, answers,
// messages, pumps, window changes and the close.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/loader.h"
#include "link/messages.h"
#include "link/port.h"
#include "link/run_ui.h"

namespace zq::link::testing {

using Answer = std::optional<std::uint8_t>;
using Answers = std::vector<Answer>;

struct Trace {
  // One entry per call, in order: "send", "recv", "pump", "text <t>", "show", "hide",
  // "error <message>", "close".
  std::vector<std::string> events;
  std::vector<std::uint8_t> sent;       // every byte written, in order
  std::vector<std::size_t> send_sizes;  // the byte count of each Send() call
  int closes = 0;
  int setups = 0;
  int polls = 0;  // ReceiveWaiting calls; one that finds a byte is also an event "stray <hex>"

  int Count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events) n += e == event ? 1 : 0;
    return n;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.rfind("error ", 0) == 0) out.push_back(e.substr(6));
    return out;
  }
};

// Bytes found waiting by ReceiveWaiting: key n means "once n answers have been taken".
using Strays = std::map<std::size_t, std::uint8_t>;

// Answers each Receive() from the script; none once it is used up. Sends go nowhere. A byte of
// `strays` is there for ReceiveWaiting once its number of answers has been taken.
class ScriptedLine : public SerialLine {
 public:
  explicit ScriptedLine(const Answers& answers, Strays strays = {})
      : answers_(answers.begin(), answers.end()), strays_(std::move(strays)) {}
  void Setup() override {}
  void Send(const std::uint8_t*, std::size_t) override {}
  Answer Receive() override {
    if (answers_.empty()) return std::nullopt;
    const Answer a = answers_.front();
    answers_.pop_front();
    ++taken_;
    return a;
  }
  Answer ReceiveWaiting(int) override {
    const auto it = strays_.find(taken_);
    if (it == strays_.end()) return std::nullopt;
    const std::uint8_t byte = it->second;
    strays_.erase(it);
    return byte;
  }

 private:
  std::deque<Answer> answers_;
  Strays strays_;
  std::size_t taken_ = 0;
};

// Forwards to another line (a script, the simulated board) and records every call in the trace.
class RecordingLine : public SerialLine {
 public:
  RecordingLine(Trace& trace, std::unique_ptr<SerialLine> inner) : trace_(trace), inner_(std::move(inner)) {}
  ~RecordingLine() override {
    inner_.reset();
    ++trace_.closes;
    trace_.events.push_back("close");
  }
  void Setup() override {
    ++trace_.setups;
    inner_->Setup();
  }
  void Send(const std::uint8_t* bytes, std::size_t n) override {
    trace_.sent.insert(trace_.sent.end(), bytes, bytes + n);
    trace_.send_sizes.push_back(n);
    trace_.events.push_back("send");
    inner_->Send(bytes, n);
  }
  Answer Receive() override {
    trace_.events.push_back("recv");
    return inner_->Receive();
  }
  bool SetBitRate(int rate) override {
    trace_.events.push_back("rate " + std::to_string(rate));
    return inner_->SetBitRate(rate);
  }
  Answer ReceiveWaiting(int wait_ms) override {
    ++trace_.polls;
    const Answer a = inner_->ReceiveWaiting(wait_ms);
    if (a) trace_.events.push_back("stray " + text::HexByte(*a));
    return a;
  }
  Answer ReceiveSoonAfterSend(int wait_us) override {
    const Answer a = inner_->ReceiveSoonAfterSend(wait_us);
    if (a) trace_.events.push_back("early " + text::HexByte(*a));
    return a;
  }
  int BitRate() const override { return inner_->BitRate(); }

 private:
  Trace& trace_;
  std::unique_ptr<SerialLine> inner_;
};

class RecordingUi : public RunUi {
 public:
  explicit RecordingUi(Trace& trace) : trace_(trace) {}
  void ShowError(const std::string& text) override { trace_.events.push_back("error " + text); }
  void ProcessMessages() override {
    trace_.events.push_back("pump");
    if (on_pump) on_pump(pumps_);
    ++pumps_;
  }
  bool CancelRequested() override {
    ++cancel_reads;
    return cancel;
  }
  void SetProgressText(const std::string& text) override { trace_.events.push_back("text " + text); }
  void ShowProgress() override { trace_.events.push_back("show"); }
  void HideProgress() override { trace_.events.push_back("hide"); }

  bool cancel = false;
  int cancel_reads = 0;
  // Runs inside the n-th pump (counting from 0), e.g. to press Cancel.
  std::function<void(int n)> on_pump;

 private:
  Trace& trace_;
  int pumps_ = 0;
};

// A port that answers from the script; closing it (ClosePort) is recorded in the trace.
inline PortHandle OpenScripted(Trace& trace, const Answers& answers, const Strays& strays = {}) {
  return OpenPort("COM1", [&](const std::string&) {
    return std::make_unique<RecordingLine>(trace, std::make_unique<ScriptedLine>(answers, strays));
  });
}

// The answers of a target that follows the protocol.
inline Answers HandshakeAnswers() { return {0x00, 0xAA}; }
inline Answers LoaderAnswers() {
  Answers a{0x03, 0x00};
  for (std::uint8_t b : LoaderImage()) a.push_back(b);
  a.insert(a.end(), {0xAA, 0x41, 0x47});
  return a;
}
inline Answers BlockAnswers(std::size_t blocks) { return Answers(blocks, Answer{0x47}); }

// True when nothing was sent or read after the first error, and the port was closed right after it.
inline bool EndsWithErrorThenClose(const Trace& trace) {
  const auto& e = trace.events;
  if (e.size() < 2 || e.back() != "close") return false;
  return e[e.size() - 2].rfind("error ", 0) == 0 && trace.Errors().size() == 1 && trace.closes == 1;
}

}  // namespace zq::link::testing
