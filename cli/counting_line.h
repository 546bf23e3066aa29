#pragma once
// A serial line that counts the bytes the host sends and tells an observer, so the command line can
// show bytes and rate without the phases knowing about it.

#include <cstdint>
#include <functional>
#include <memory>

#include "link/port.h"

namespace zq::cli {

using SentObserver = std::function<void(std::uint64_t total_sent)>;

class CountingLine final : public link::SerialLine {
 public:
  CountingLine(std::unique_ptr<link::SerialLine> inner, SentObserver observer)
      : inner_(std::move(inner)), observer_(std::move(observer)) {}
  void Setup() override { inner_->Setup(); }
  void Send(const std::uint8_t* bytes, std::size_t n) override {
    inner_->Send(bytes, n);
    sent_ += n;
    if (observer_) observer_(sent_);
  }
  std::optional<std::uint8_t> Receive() override { return inner_->Receive(); }
  bool SetBitRate(int rate) override { return inner_->SetBitRate(rate); }
  int BitRate() const override { return inner_->BitRate(); }
  std::optional<std::uint8_t> ReceiveSoonAfterSend(int wait_us) override {
    return inner_->ReceiveSoonAfterSend(wait_us);
  }
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override { return inner_->ReceiveWaiting(wait_ms); }

 private:
  std::unique_ptr<link::SerialLine> inner_;
  SentObserver observer_;
  std::uint64_t sent_ = 0;
};

// Opens through `inner` and wraps what it opened; a failed open stays a failed open.
inline link::PortOpener CountingOpener(link::PortOpener inner, SentObserver observer) {
  return [inner = std::move(inner),
          observer = std::move(observer)](const std::string& name) -> std::unique_ptr<link::SerialLine> {
    std::unique_ptr<link::SerialLine> line = inner ? inner(name) : nullptr;
    if (!line) return nullptr;
    return std::make_unique<CountingLine>(std::move(line), observer);
  };
}

}  // namespace zq::cli
