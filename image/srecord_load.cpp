#include "image/srecord_load.h"

#include <array>

#include "image/file_access.h"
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

constexpr std::array<std::int8_t, 256> MakeHexDigitTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& value : table) {
    value = -1;
  }
  for (int i = 0; i < 10; ++i) {
    table['0' + i] = static_cast<std::int8_t>(i);
  }
  for (int i = 0; i < 6; ++i) {
    table['A' + i] = static_cast<std::int8_t>(10 + i);
    table['a' + i] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}
constexpr std::array<std::int8_t, 256> kHexDigit = MakeHexDigitTable();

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

std::int32_t Fail(const LoadOptions& options, LoadProblem problem, std::uint64_t line = 0) {
  return FailLoad(options, {problem, 0, line});
}

// Reads the records line by line into the (already erased) image buffer; the image length or -1.
std::int32_t ReadRecords(PieceSource& source, const LoadOptions& options) {
  LineReader lines(source, kLongestUsedLine, options.keep_going);
  std::int64_t image_length = 0;
  std::uint64_t line_number = 0;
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
  BeginLoad(options);

  InputFile file;
  const LoadProblem opened = file.OpenWaiting(path, FileShare::kRead, options.lock_wait, options.path_text);
  if (opened != LoadProblem::kNone) {
    return Fail(options, opened);
  }
  FilePieces pieces(file, options.piece_bytes);
  const std::int32_t length = ReadRecords(pieces, options);
  // The file is closed on every path (the destructor after a failure); an error on closing fails
  // the load like a read error.
  if (!file.Close() && length >= 0) {
    return Fail(options, LoadProblem::kReadError);
  }
  return length;
}

std::int32_t LoadSRecordText(std::string_view bytes, const LoadOptions& options) {
  BeginLoad(options);
  MemoryPieces pieces(bytes, options.piece_bytes);
  return ReadRecords(pieces, options);
}

}  // namespace zq::image
