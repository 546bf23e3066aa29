#include "target/tests/two_stage.h"

#include <algorithm>
#include <iterator>

namespace zq::target::testing {
namespace {

// Appends byte by byte: GCC 12 at -O3 takes a vector's range insert after a short fixed start for
// an out-of-bounds copy (-Warray-bounds), which the build treats as an error.
void Append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.reserve(out.size() + bytes.size());
  std::copy(bytes.begin(), bytes.end(), std::back_inserter(out));
}

}  // namespace

std::vector<std::uint8_t> CommandFrame(std::uint8_t command, const std::vector<std::uint8_t>& data) {
  // Sized first and filled in place: the command, the length byte, the data, zeros to 34 bytes.
  std::vector<std::uint8_t> frame(34, 0x00);
  frame[0] = command;
  frame[1] = 0x22;
  std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 32), frame.begin() + 2);
  return frame;
}

void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<std::uint8_t>(x >> shift));
}

void Put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x));
}

std::uint16_t Crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (std::uint8_t b : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ (b << 8));
    for (int i = 0; i < 8; ++i) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

std::vector<std::uint8_t> DownloadFrame(std::uint32_t address, std::span<const std::uint8_t> bytes,
                                        std::optional<std::uint16_t> crc) {
  std::vector<std::uint8_t> data;
  Put32(data, address);
  Put16(data, static_cast<std::uint16_t>(bytes.size()));
  Put16(data, crc.value_or(Crc16(bytes)));
  std::vector<std::uint8_t> out = CommandFrame(kDownload, data);
  Append(out, bytes);
  return out;
}

std::vector<std::uint8_t> BulkFrame(const BulkParts& parts) {
  const std::uint16_t n = parts.count.value_or(static_cast<std::uint16_t>(parts.payload.size()));
  std::vector<std::uint8_t> covered;  // A and N, then the payload
  Put32(covered, parts.address);
  Put16(covered, n);
  std::vector<std::uint8_t> data(covered);
  Put16(data, parts.not_count.value_or(static_cast<std::uint16_t>(~n)));
  Append(covered, parts.payload);
  Put16(data, parts.crc.value_or(Crc16(covered)));
  std::vector<std::uint8_t> out = CommandFrame(kBulk, data);
  Append(out, parts.payload);
  return out;
}

std::vector<std::uint8_t> BulkFrame(std::uint32_t address, const std::vector<std::uint8_t>& payload) {
  return BulkFrame(BulkParts{address, payload, {}, {}, {}});
}

std::vector<std::uint8_t> VerifyFrame(std::uint32_t address, std::uint32_t length, std::uint32_t piece) {
  std::vector<std::uint8_t> data;
  Put32(data, address);
  Put32(data, length);
  Put32(data, piece);
  return CommandFrame(kVerify, data);
}

std::vector<std::uint8_t> VerifyAnswer(const std::uint8_t* flash, std::uint32_t address, std::uint32_t length,
                                       std::uint32_t piece) {
  std::vector<std::uint8_t> answer{'G'};
  for (std::uint32_t at = address; at < address + length; at += piece) {
    const std::uint32_t n = std::min(piece, address + length - at);
    Put32(answer, Crc32({flash + at, n}));
  }
  return answer;
}

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v;
  for (std::size_t block = 0; block * 32 < n; ++block) {
    const auto b = Block(seed + static_cast<unsigned>(block));
    v.insert(v.end(), b.begin(), b.end());
  }
  v.resize(n);
  return v;
}

std::vector<std::uint8_t> BulkDone(std::uint32_t address, std::size_t length) {
  std::vector<std::uint8_t> answers;
  for (std::uint32_t at = address; at < address + length; at += 32) {
    answers.push_back(static_cast<std::uint8_t>(0x80 | ((at >> 5) & 0x7F)));
  }
  answers.push_back('G');
  return answers;
}

std::vector<std::uint8_t> ReceiveAnswers(WriterBoard& w, double first_ms, double next_ms) {
  std::vector<std::uint8_t> got;
  if (auto first = w.Receive(first_ms)) got.push_back(*first);
  if (got.empty()) return got;
  while (auto more = w.Receive(next_ms)) got.push_back(*more);
  return got;
}

std::vector<std::uint8_t> TwoStageTest::Answers(const std::vector<std::uint8_t>& bytes, double first_ms,
                                                double next_ms) {
  w_.Send(bytes);
  return ReceiveAnswers(w_, first_ms, next_ms);
}

::testing::AssertionResult TwoStageTest::StartSecondStage() {
  const auto answer = Answers(DownloadFrame(kSecondStageAddress, kSecondStage));
  if (answer != std::vector<std::uint8_t>{'G'}) {
    return ::testing::AssertionFailure() << "'D' of the second stage answered " << answer.size() << " bytes"
                                         << (answer.empty() ? "" : ", the first ")
                                         << (answer.empty() ? ' ' : answer[0]);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TwoStageTest::GoFast() {
  // 16 MHz: clock select 0, BRR 0 gives 16e6 / 32 = 500000 bit/s.
  const auto answer = Answers(CommandFrame(kRate, {1, 0, 0}));
  if (answer != std::vector<std::uint8_t>{'G'}) return ::testing::AssertionFailure() << "'R' change not answered 'G'";
  w_.SetHostRate(500000);
  w_.Receive(2.0);  // the writer's switch
  return ::testing::AssertionSuccess();
}

}  // namespace zq::target::testing
