#pragma once
// A serial line that hands every call to the line it wraps. Wrappers that watch or change one part
// of a line (counting the bytes sent, pacing a simulated board, recording a test's exchange) derive
// from it and override only that part, so none of them can forget a call and turn it into the
// base's default (a line that refuses every bit rate).

#include <memory>
#include <utility>

#include "link/port.h"

namespace zq::link {

class ForwardingLine : public SerialLine {
 public:
  explicit ForwardingLine(std::unique_ptr<SerialLine> inner) : inner_(std::move(inner)) {}

  void Setup() override { inner_->Setup(); }
  void Send(const std::uint8_t* bytes, std::size_t n) override { inner_->Send(bytes, n); }
  std::optional<std::uint8_t> Receive() override { return inner_->Receive(); }
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override { return inner_->ReceiveWaiting(wait_ms); }
  std::optional<std::uint8_t> ReceiveSoonAfterSend(int wait_us) override {
    return inner_->ReceiveSoonAfterSend(wait_us);
  }
  bool SetBitRate(int rate) override { return inner_->SetBitRate(rate); }
  int BitRate() const override { return inner_->BitRate(); }
  bool Lost() const override { return inner_->Lost(); }

  // Hands the wrapped line over to the caller; this wrapper must not be used afterwards.
  std::unique_ptr<SerialLine> TakeInner() { return std::move(inner_); }

 protected:
  SerialLine& inner() { return *inner_; }

 private:
  std::unique_ptr<SerialLine> inner_;
};

}  // namespace zq::link
