#pragma once
// A serial line whose other end plays a ZQ5826 board in boot mode at the byte level: the bit-rate
// run and 0x55, the size and loader bytes with their echoes, 0xAA 'A' 'G', then one answer per
// command frame: the default writer's 'W', and the extended writer's rate report and change ('R'),
// the second stage's download ('D'), bulk frames ('B') and CRC-32 pieces ('V'), each checked as the
// board checks them. Knobs make it fail or press the cancel flag at a chosen point. It answers at
// once, so a run takes no wall time; several can run on several threads.

#include <array>
#include <atomic>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/extended.h"
#include "link/loader.h"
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
  int download_damaged = 0;   // how many of the second stage's downloads arrive with a byte changed
  int damaged_frame = -1;     // bulk frame (from 0) that arrives with a byte changed ...
  int frame_damaged = 0;      // ... this many times
  int flash_differs_at = -1;  // flash address whose byte the board programs wrong
};

// What the board saw; shared with the test, which keeps it after the line is closed.
struct FakeBoardRecord {
  std::atomic<int> closes{0};
  std::vector<std::uint8_t> programmed;       // data bytes of every acknowledged block, in order
  int loader_bytes = 0;                       // loader bytes received
  int most_echoes_waiting = 0;                // the most loader echoes sent and not yet taken by the host
  int downloads = 0;                          // 'D' frames received
  std::vector<std::uint32_t> bulk_addresses;  // the address of every 'B' frame received, in order
  std::vector<std::uint8_t> second_stage;     // the second stage as downloaded
  std::array<std::uint8_t, 0x20000> flash = [] {
    std::array<std::uint8_t, 0x20000> erased;
    erased.fill(0xFF);
    return erased;
  }();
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
    if (echoes_waiting_ > 0) --echoes_waiting_;
    return byte;
  }
  std::optional<std::uint8_t> ReceiveWaiting(int) override { return Receive(); }
  bool SetBitRate(int rate) override {
    rate_ = rate;
    return true;
  }
  int BitRate() const override { return rate_; }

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
        const link::LoaderBytes& first_stage = link::ExtendedLoaderImage();
        extended_ = extended_ && static_cast<std::size_t>(index) < first_stage.size() &&
                    byte == first_stage[static_cast<std::size_t>(index)];
        Answer(index == script_.wrong_echo_at ? static_cast<std::uint8_t>(~byte) : byte);
        record_.most_echoes_waiting = std::max(record_.most_echoes_waiting, ++echoes_waiting_);
        if (index == script_.cancel_after_echo && script_.cancel) *script_.cancel = true;
        if (record_.loader_bytes == size_) {
          Answer(0xAA);
          Answer('A');
          Answer('G');
          if (extended_) {  // the first stage goes on with its channel's setting
            Answer(smr_);
            Answer(brr_);
          }
          stage_ = Stage::kFrames;
        }
        return;
      }
      case Stage::kFrames:
        frame_.push_back(byte);
        if (frame_.size() < 34 || frame_.size() < 34 + Following()) return;
        Frame();
        frame_.clear();
        return;
    }
  }

  std::uint32_t Field(std::size_t at, int bytes) const {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | frame_[2 + at + static_cast<std::size_t>(i)];
    return value;
  }
  // The raw bytes behind a 'D' or 'B' frame.
  std::size_t Following() const {
    if (frame_[0] == link::kDownloadCommand || frame_[0] == link::kBulkCommand) return Field(4, 2);
    return 0;
  }
  const std::uint8_t* Payload() const { return frame_.data() + 34; }

  void Frame() {
    switch (frame_[0]) {
      case 'W': return Write();
      case link::kRateCommand:
        // A 16 MHz board, set up for 9600 bit/s by the boot program; a change is taken as asked.
        Answer('G');
        if (frame_[2] == 0) {
          Answer(smr_);
          Answer(brr_);
        } else {
          smr_ = frame_[3];
          brr_ = frame_[4];
        }
        return;
      case link::kDownloadCommand: {
        ++record_.downloads;
        std::vector<std::uint8_t> code(Payload(), Payload() + Following());
        if (script_.download_damaged-- > 0) code[0] ^= 0x01;
        if (link::Crc16(code.data(), code.size()) != Field(6, 2)) return Answer(link::kSendAgain);
        record_.second_stage = code;
        return Answer('G');
      }
      case link::kBulkCommand: return Bulk();
      case link::kCrc32Command: {
        const std::uint32_t address = Field(0, 4), length = Field(4, 4), piece = Field(8, 4);
        Answer('G');
        for (std::uint32_t at = address; at < address + length; at += piece) {
          const std::uint32_t crc = link::Crc32(record_.flash.data() + at, std::min(piece, address + length - at));
          for (const std::uint8_t b : link::BigEndian32(crc)) Answer(b);
        }
        return;
      }
      default: return Answer('F');
    }
  }

  void Write() {
    const int block = blocks_++;
    if (block == script_.bad_block) {
      Answer(script_.bad_answer);
    } else {
      record_.programmed.insert(record_.programmed.end(), frame_.begin() + 2, frame_.end());
      Program(next_address_, frame_.data() + 2, 32);
      next_address_ += 32;
      Answer('G');
    }
    if (block == script_.cancel_after_block && script_.cancel) *script_.cancel = true;
  }

  void Bulk() {
    const std::uint32_t address = Field(0, 4);
    const std::uint32_t count = Field(4, 2);
    record_.bulk_addresses.push_back(address);
    std::vector<std::uint8_t> bytes(frame_.begin() + 2, frame_.begin() + 8);
    bytes.insert(bytes.end(), Payload(), Payload() + count);
    if (frames_ == script_.damaged_frame && script_.frame_damaged-- > 0) bytes.back() ^= 0x01;
    if (link::Crc16(bytes.data(), bytes.size()) != Field(8, 2) || Field(6, 2) != (~count & 0xFFFF)) {
      return Answer(link::kSendAgain);
    }
    const int block = frames_++;
    if (block == script_.bad_block) return Answer(script_.bad_answer);
    record_.programmed.insert(record_.programmed.end(), Payload(), Payload() + count);
    Program(address, Payload(), count);
    for (std::uint32_t at = address; at < address + count; at += 32) Answer(link::ProgressByte(at));
    Answer('G');
    if (block == script_.cancel_after_block && script_.cancel) *script_.cancel = true;
  }

  void Program(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t at = address + i;
      record_.flash[at] =
          static_cast<int>(at) == script_.flash_differs_at ? static_cast<std::uint8_t>(~bytes[i]) : bytes[i];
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
  int frames_ = 0;  // bulk frames taken
  std::uint32_t next_address_ = 0;
  bool extended_ = true;  // every loader byte so far was the extended writer's first stage's
  int echoes_waiting_ = 0;
  int rate_ = link::kLineBitRate;
  std::uint8_t smr_ = 0x00;
  std::uint8_t brr_ = 51;
  std::vector<std::uint8_t> frame_;
  std::deque<std::uint8_t> answers_;
};

inline link::PortOpener FakeBoardOpener(const FakeBoardScript& script, FakeBoardRecord& record) {
  return [script, &record](const std::string&) -> std::unique_ptr<link::SerialLine> {
    return std::make_unique<FakeBoardLine>(script, record);
  };
}

}  // namespace zq::cli::testing
