#include "image/srecord_load.h"

#include <array>

#include "image/file_access.h"
#include "image/hex_digits.h"
#include "image/image_buffer.h"
#include "image/line_reader.h"
#include "image/load_options.h"
#include "image/load_steps.h"

namespace zq::image {

namespace {

// Longest hexadecimal field: 8 digits make 32 bits.
constexpr std::size_t kMaxHexDigits = 8;
// The count has two digits, so at most 255 bytes follow it; the last data byte then ends at character
// 4 + 2 * 255 - 2 = 512 (the checksum follows). No character after that is ever read.
constexpr std::size_t kLongestUsedLine = 4 + 2 * 255 - 2;
// The longest valid record line: the mark, the type, the count and 255 bytes (the checksum included).
// The strict check keeps one character more, so that a longer line shows as one.
constexpr std::size_t kLongestRecordLine = 4 + 2 * 255;

// The text of the field at 1-based `position` with `width` characters, cut short by the end of the
// line; empty when the field starts behind the end of the line.
inline std::string_view FieldAt(std::string_view line, std::size_t position, std::size_t width) {
  const std::size_t start = position - 1;
  if (start >= line.size()) {
    return {};
  }
  return line.substr(start, width);
}

// The data byte whose field starts at 0-based `index`: ParseHexField of the two characters there,
// cut short by the end of the line. Written out because it runs for every byte of a large file.
inline int DataByteAt(std::string_view line, std::size_t index) {
  if (index >= line.size()) {
    return -1;  // the field starts behind the end of the line: empty
  }
  const int high = kHexDigit[static_cast<unsigned char>(line[index])];
  if (index + 1 == line.size()) {
    return high;  // one digit left: its own value
  }
  const int low = kHexDigit[static_cast<unsigned char>(line[index + 1])];
  return (high < 0 || low < 0) ? -1 : (high << 4 | low);
}

}  // namespace

std::optional<std::uint32_t> ParseHexField(std::string_view text) {
  if (text.empty() || text.size() > kMaxHexDigits) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (const char c : text) {
    const std::int8_t digit = kHexDigit[static_cast<unsigned char>(c)];
    if (digit < 0) {
      return std::nullopt;
    }
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

namespace {

enum class RecordFault { kNone, kInvalid, kBeyondImage };

// StoreDataRecord, telling an invalid field apart from a record that reaches past the image.
RecordFault StoreRecord(std::string_view line, int address_bytes, std::int64_t& record_end) {
  if (address_bytes < 2 || address_bytes > 4) {
    return RecordFault::kInvalid;  // only S1, S2 and S3 records carry data
  }
  const auto a = static_cast<std::size_t>(address_bytes);
  const std::optional<std::uint32_t> count = ParseHexField(FieldAt(line, 3, 2));
  if (!count || *count == 0) {
    return RecordFault::kInvalid;
  }
  const std::optional<std::uint32_t> address = ParseHexField(FieldAt(line, 5, 2 * a));
  if (!address) {
    return RecordFault::kInvalid;
  }
  const std::int64_t data_bytes = static_cast<std::int64_t>(*count) - address_bytes - 1;
  record_end = static_cast<std::int64_t>(*address) + data_bytes;
  if (record_end > static_cast<std::int64_t>(kImageSize)) {
    return RecordFault::kBeyondImage;
  }
  ImageArray& image = ImageBuffer();
  const std::size_t first_data = 4 + 2 * a;  // 0-based index of the first data character
  for (std::int64_t i = 0; i < data_bytes; ++i) {
    const int value = DataByteAt(line, first_data + 2 * static_cast<std::size_t>(i));
    if (value < 0) {
      return RecordFault::kInvalid;
    }
    image[static_cast<std::size_t>(*address + i)] = static_cast<std::uint8_t>(value);
  }
  return RecordFault::kNone;
}

// The number of address bytes of each record type, indexed by the type digit; 0 for the reserved S4,
// which a valid file does not hold. S5 and S6 carry the record count in their address field.
constexpr std::array<int, 10> kAddressBytes = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

enum class StrictFault { kNone, kInvalid, kChecksum };

// The full record rules of the strict load for a line whose mark and type digit are known to be
// valid: after the type, only pairs of hexadecimal digits; the count equal to the number of pairs
// after it; room for the type's address and the checksum, and for S5 to S9 nothing else; the
// checksum the ones' complement of the sum of the count, address and data bytes. `address` receives
// the address field's value (the record count of S5 and S6).
StrictFault CheckRecord(std::string_view line, int type, std::uint32_t& address) {
  const int address_bytes = kAddressBytes[static_cast<std::size_t>(type)];
  if (address_bytes == 0 || line.size() < 4 || line.size() % 2 != 0) {
    return StrictFault::kInvalid;
  }
  const std::size_t pairs = (line.size() - 2) / 2;  // the count and every byte after it
  unsigned sum = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    const int value = HexByteAt(line, 2 + 2 * i);
    if (value < 0) {
      return StrictFault::kInvalid;
    }
    sum += static_cast<unsigned>(value);
  }
  const auto count = static_cast<std::size_t>(HexByteAt(line, 2));
  const auto least = static_cast<std::size_t>(address_bytes) + 1;
  if (count != pairs - 1 || count < least || (type >= 5 && count != least)) {
    return StrictFault::kInvalid;
  }
  if ((sum & 0xFFu) != 0xFFu) {
    return StrictFault::kChecksum;
  }
  address = 0;
  for (int i = 0; i < address_bytes; ++i) {
    address = address << 8 | static_cast<std::uint32_t>(HexByteAt(line, 4 + 2 * static_cast<std::size_t>(i)));
  }
  return StrictFault::kNone;
}

// What the strict load keeps between lines: the data records read so far (for S5 and S6) and
// whether a termination record ended the reading.
struct StrictState {
  std::uint32_t data_records = 0;
  bool terminated = false;
};

// The strict checks of one line before the load acts on it; kNone when the line may be read.
LoadProblem CheckStrictLine(std::string_view line, int type, StrictState& state) {
  std::uint32_t address = 0;
  switch (CheckRecord(line, type, address)) {
    case StrictFault::kInvalid: return LoadProblem::kInvalidRecord;
    case StrictFault::kChecksum: return LoadProblem::kChecksum;
    case StrictFault::kNone: break;
  }
  if ((type == 5 || type == 6) && address != state.data_records) {
    return LoadProblem::kRecordCount;
  }
  if (type >= 1 && type <= 3) {
    ++state.data_records;
  }
  state.terminated = type >= 7;
  return LoadProblem::kNone;
}

std::int32_t Fail(const LoadOptions& options, LoadProblem problem, std::uint64_t line = 0) {
  return FailLoad(options, {problem, 0, line});
}

// Reads the records line by line into the (already erased) image buffer; the image length or -1.
std::int32_t ReadRecords(PieceSource& source, const LoadOptions& options) {
  LineReader lines(source, options.strict ? kLongestRecordLine + 1 : kLongestUsedLine, options.keep_going);
  std::int64_t image_length = 0;
  std::uint64_t line_number = 0;
  StrictState strict;
  for (;;) {
    std::string_view line;
    const LineReader::Status status = lines.Next(line);
    if (status == LineReader::Status::kReadError) {
      return Fail(options, LoadProblem::kReadError);
    }
    if (status == LineReader::Status::kStopped) {
      return Fail(options, LoadProblem::kStopped);
    }
    if (status == LineReader::Status::kEnd) {
      break;
    }
    ++line_number;
    if (line.empty() || line[0] != 'S' || line.size() < 2 || line[1] < '0' || line[1] > '9') {
      return Fail(options, LoadProblem::kInvalidRecord, line_number);
    }
    const int type = line[1] - '0';
    if (options.strict) {
      const LoadProblem problem = CheckStrictLine(line, type, strict);
      if (problem != LoadProblem::kNone) {
        return Fail(options, problem, line_number);
      }
    }
    if (type >= 7) {
      break;  // termination record: its start address is not used
    }
    if (type >= 1 && type <= 3) {
      std::int64_t record_end = 0;
      const RecordFault fault = StoreRecord(line, type + 1, record_end);
      if (fault != RecordFault::kNone) {
        return Fail(options,
                    fault == RecordFault::kBeyondImage ? LoadProblem::kBeyondImage : LoadProblem::kInvalidRecord,
                    line_number);
      }
      if (record_end > image_length) {
        image_length = record_end;
      }
    }
    if (options.pump) {
      options.pump();
    }
  }
  if (image_length == 0) {
    return Fail(options, LoadProblem::kNoData);
  }
  // Without its termination record a file may have lost its last lines on the way.
  if (options.strict && !strict.terminated) {
    return Fail(options, LoadProblem::kNoEndRecord);
  }
  return static_cast<std::int32_t>(image_length);
}

}  // namespace

std::optional<std::int64_t> StoreDataRecord(std::string_view line, int address_bytes) {
  std::int64_t record_end = 0;
  if (StoreRecord(line, address_bytes, record_end) != RecordFault::kNone) {
    return std::nullopt;
  }
  return record_end;
}

std::int32_t LoadSRecordFile(const std::string& path, const MessagePump& pump) {
  LoadOptions options;
  options.pump = pump;
  return LoadSRecordFile(path, options);
}

std::int32_t LoadSRecordFile(const std::string& path, const MessagePump& pump, std::size_t chunk_bytes) {
  LoadOptions options;
  options.pump = pump;
  options.piece_bytes = chunk_bytes;
  return LoadSRecordFile(path, options);
}

std::int32_t LoadSRecordFile(const std::string& path, const LoadOptions& options) {
  return LoadRecordFile(path, options, ReadRecords);
}

std::int32_t LoadSRecordText(std::string_view bytes, const LoadOptions& options) {
  return LoadRecordText(bytes, options, ReadRecords);
}

}  // namespace zq::image
