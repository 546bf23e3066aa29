#include "image/intel_hex_load.h"

#include <array>
#include <cstddef>

#include "image/hex_digits.h"
#include "image/image_buffer.h"
#include "image/line_reader.h"
#include "image/load_steps.h"

namespace zq::image {
namespace {

// Bytes of a record around its data: count, two offset bytes, type, checksum.
constexpr std::size_t kFrameBytes = 5;
// The longest valid line: the colon and 5 + 255 bytes. The reader keeps one character more, so that
// a longer line shows as one.
constexpr std::size_t kLongestLine = 1 + 2 * (kFrameBytes + 255);

enum RecordType : std::uint8_t {
  kData = 0x00,
  kEndOfFile = 0x01,
  kExtendedSegment = 0x02,
  kStartSegment = 0x03,
  kExtendedLinear = 0x04,
  kStartLinear = 0x05,
};

// One record line decoded into its bytes: count, offset (2), type, data, checksum.
struct Record {
  std::array<std::uint8_t, kFrameBytes + 255> bytes{};
  std::size_t size = 0;

  std::size_t DataSize() const { return bytes[0]; }
  std::uint32_t Offset() const { return static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[2]; }
  std::uint8_t Type() const { return bytes[3]; }
  std::uint8_t Data(std::size_t i) const { return bytes[4 + i]; }
  std::uint32_t DataWord() const { return static_cast<std::uint32_t>(Data(0)) << 8 | Data(1); }
};

// Decodes a line into `record`: the colon, then only pairs of hexadecimal digits, exactly as many as
// the count says. kInvalidRecord or kChecksum when the line is not a record with a matching checksum.
LoadProblem Decode(std::string_view line, Record& record) {
  if (line.size() < 1 + 2 * kFrameBytes || line.size() > kLongestLine || line[0] != ':' || line.size() % 2 == 0) {
    return LoadProblem::kInvalidRecord;
  }
  record.size = (line.size() - 1) / 2;
  unsigned sum = 0;
  for (std::size_t i = 0; i < record.size; ++i) {
    const int value = HexByteAt(line, 1 + 2 * i);
    if (value < 0) {
      return LoadProblem::kInvalidRecord;
    }
    record.bytes[i] = static_cast<std::uint8_t>(value);
    sum += static_cast<unsigned>(value);
  }
  if (record.size != kFrameBytes + record.DataSize()) {
    return LoadProblem::kInvalidRecord;
  }
  return (sum & 0xFFu) == 0 ? LoadProblem::kNone : LoadProblem::kChecksum;
}

// Where the records' addresses come from: the base of the last 02 or 04 record.
struct Addressing {
  std::uint64_t base = 0;
  bool segment = false;  // 02: the offset wraps within the 64 KiB segment

  std::uint64_t AddressOf(std::uint32_t offset, std::size_t i) const {
    const std::uint64_t within = offset + static_cast<std::uint64_t>(i);
    return base + (segment ? within & 0xFFFFu : within);
  }
};

// Stores a data record. kBeyondImage, before any byte is stored, when one of its bytes lies outside
// the image; otherwise raises `image_length` to one past its highest byte.
LoadProblem StoreData(const Record& record, const Addressing& addressing, std::int64_t& image_length) {
  for (std::size_t i = 0; i < record.DataSize(); ++i) {
    if (addressing.AddressOf(record.Offset(), i) >= kImageSize) {
      return LoadProblem::kBeyondImage;
    }
  }
  ImageArray& image = ImageBuffer();
  for (std::size_t i = 0; i < record.DataSize(); ++i) {
    const std::uint64_t address = addressing.AddressOf(record.Offset(), i);
    image[static_cast<std::size_t>(address)] = record.Data(i);
    if (static_cast<std::int64_t>(address) + 1 > image_length) {
      image_length = static_cast<std::int64_t>(address) + 1;
    }
  }
  return LoadProblem::kNone;
}

// Acts on one decoded record. `ended` is set by the end-of-file record.
LoadProblem Apply(const Record& record, Addressing& addressing, std::int64_t& image_length, bool& ended) {
  // Every record but data has a fixed length and an offset field of 0.
  const auto fixed = [&record](std::size_t data_size) {
    return record.DataSize() == data_size && record.Offset() == 0;
  };
  switch (record.Type()) {
    case kData: return StoreData(record, addressing, image_length);
    case kEndOfFile:
      if (!fixed(0)) return LoadProblem::kInvalidRecord;
      ended = true;
      return LoadProblem::kNone;
    case kExtendedSegment:
    case kExtendedLinear:
      if (!fixed(2)) return LoadProblem::kInvalidRecord;
      addressing.segment = record.Type() == kExtendedSegment;
      addressing.base = static_cast<std::uint64_t>(record.DataWord()) << (addressing.segment ? 4 : 16);
      return LoadProblem::kNone;
    case kStartSegment:
    case kStartLinear: return fixed(4) ? LoadProblem::kNone : LoadProblem::kInvalidRecord;
    default: return LoadProblem::kInvalidRecord;
  }
}

// Reads the records line by line into the (already erased) image buffer; the image length or -1.
std::int32_t ReadRecords(PieceSource& source, const LoadOptions& options) {
  LineReader lines(source, kLongestLine + 1, options.keep_going);
  Addressing addressing;
  Record record;
  std::int64_t image_length = 0;
  std::uint64_t line_number = 0;
  bool ended = false;
  while (!ended) {
    std::string_view line;
    const LineReader::Status status = lines.Next(line);
    if (status == LineReader::Status::kReadError) {
      return FailLoad(options, {LoadProblem::kReadError, 0, 0});
    }
    if (status == LineReader::Status::kStopped) {
      return FailLoad(options, {LoadProblem::kStopped, 0, 0});
    }
    if (status == LineReader::Status::kEnd) {
      break;
    }
    ++line_number;
    LoadProblem problem = Decode(line, record);
    if (problem == LoadProblem::kNone) {
      problem = Apply(record, addressing, image_length, ended);
    }
    if (problem != LoadProblem::kNone) {
      return FailLoad(options, {problem, 0, line_number});
    }
    if (!ended && options.pump) {
      options.pump();
    }
  }
  if (image_length == 0) {
    return FailLoad(options, {LoadProblem::kNoData, 0, 0});
  }
  if (!ended) {
    return FailLoad(options, {LoadProblem::kNoEndRecord, 0, 0});
  }
  return static_cast<std::int32_t>(image_length);
}

}  // namespace

std::int32_t LoadIntelHexFile(const std::string& path, const LoadOptions& options) {
  return LoadRecordFile(path, options, ReadRecords);
}

std::int32_t LoadIntelHexText(std::string_view bytes, const LoadOptions& options) {
  return LoadRecordText(bytes, options, ReadRecords);
}

}  // namespace zq::image
