#pragma once
// A serial line whose other end plays a ZQ5826 board in boot mode at the byte level: the bit-rate
// run and 0x55, the size and loader bytes with their echoes, 0xAA 'A' 'G', then one answer per
// command frame. Knobs make it fail or press the cancel flag at a chosen point. It answers at once,
// so a run takes no wall time; several can run on several threads.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/port.h"

namespace zq::cli::testing {

struct FakeBoardScript {
  bool silent = false;     // never answers (a board that is not in boot mode)
  int wrong_echo_at = -1;  // loader byte index whose echo comes back inverted
  int bad_block = -1;      // block (from 0) answered with `bad_answer` instead of 'G'
  std::uint8_t bad_answer = 'E';
  int cancel_after_echo = -1;   // sets `cancel` once the echo of this loader byte is out
  int cancel_after_block = -1;  // sets `cancel` once this block's 'G' is out
  std::atomic<bool>* cancel = nullptr;
};

// What the board saw; shared with the test, which keeps it after the line is closed.
struct FakeBoardRecord {
  std::atomic<int> closes{0};
  std::vector<std::uint8_t> programmed;  // data bytes of every acknowledged block, in order
  int loader_bytes = 0;                  // loader bytes received
};

class FakeBoardLine final : public link::SerialLine {
 public:
  FakeBoardLine(const FakeBoardScript& script, FakeBoardRecord& record) : script_(script), record_(record) {}
  ~FakeBoardLine() override { ++record_.closes; }

  void Setup() override {}

  void Send(const std::uint8_t* bytes, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) Take(bytes[i]);
  }

  std::optional<std::uint8_t> Receive() override {
    if (answers_.empty()) return std::nullopt;  // the answer time-out, without the wait
    const std::uint8_t byte = answers_.front();
    answers_.pop_front();
    return byte;
  }
  std::optional<std::uint8_t> ReceiveWaiting(int) override { return Receive(); }

 private:
  void Answer(std::uint8_t byte) {
    if (!script_.silent) answers_.push_back(byte);
  }

  void Take(std::uint8_t byte) {
    switch (stage_) {
      case Stage::kZeros:
        if (byte == 0x00 && ++zeros_ == 11) {
          Answer(0x00);
          stage_ = Stage::kConfirm;
        }
        return;
      case Stage::kConfirm:
        if (byte == 0x55) {
          Answer(0xAA);
          stage_ = Stage::kSize;
        }
        return;
      case Stage::kSize:
        Answer(byte);
        size_ = size_ * 256 + byte;
        if (++size_bytes_ == 2) stage_ = Stage::kLoader;
        return;
      case Stage::kLoader: {
        const int index = record_.loader_bytes++;
        Answer(index == script_.wrong_echo_at ? static_cast<std::uint8_t>(~byte) : byte);
        if (index == script_.cancel_after_echo && script_.cancel) *script_.cancel = true;
        if (record_.loader_bytes == size_) {
          Answer(0xAA);
          Answer('A');
          Answer('G');
          stage_ = Stage::kFrames;
        }
        return;
      }
      case Stage::kFrames:
        frame_.push_back(byte);
        if (frame_.size() == 34) {
          const int block = blocks_++;
          if (block == script_.bad_block) {
            Answer(script_.bad_answer);
          } else {
            record_.programmed.insert(record_.programmed.end(), frame_.begin() + 2, frame_.end());
            Answer('G');
          }
          if (block == script_.cancel_after_block && script_.cancel) *script_.cancel = true;
          frame_.clear();
        }
        return;
    }
  }

  enum class Stage { kZeros, kConfirm, kSize, kLoader, kFrames };
  FakeBoardScript script_;
  FakeBoardRecord& record_;
  Stage stage_ = Stage::kZeros;
  int zeros_ = 0;
  int size_ = 0;
  int size_bytes_ = 0;
  int blocks_ = 0;
  std::vector<std::uint8_t> frame_;
  std::deque<std::uint8_t> answers_;
};

inline link::PortOpener FakeBoardOpener(const FakeBoardScript& script, FakeBoardRecord& record) {
  return [script, &record](const std::string&) -> std::unique_ptr<link::SerialLine> {
    return std::make_unique<FakeBoardLine>(script, record);
  };
}

}  // namespace zq::cli::testing
