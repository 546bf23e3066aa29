#include "image/srecord_load.h"

#include <array>

#include "image/file_access.h"
#include "image/image_buffer.h"
#include "image/line_reader.h"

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

std::optional<std::int64_t> StoreDataRecord(std::string_view line, int address_bytes) {
  if (address_bytes < 2 || address_bytes > 4) {
    return std::nullopt;  // only S1, S2 and S3 records carry data
  }
  const auto a = static_cast<std::size_t>(address_bytes);
  const std::optional<std::uint32_t> count = ParseHexField(FieldAt(line, 3, 2));
  if (!count || *count == 0) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> address = ParseHexField(FieldAt(line, 5, 2 * a));
  if (!address) {
    return std::nullopt;
  }
  const std::int64_t data_bytes = static_cast<std::int64_t>(*count) - address_bytes - 1;
  const std::int64_t record_end = static_cast<std::int64_t>(*address) + data_bytes;
  if (record_end > static_cast<std::int64_t>(kImageSize)) {
    return std::nullopt;
  }
  ImageArray& image = ImageBuffer();
  const std::size_t first_data = 4 + 2 * a;  // 0-based index of the first data character
  for (std::int64_t i = 0; i < data_bytes; ++i) {
    const int value = DataByteAt(line, first_data + 2 * static_cast<std::size_t>(i));
    if (value < 0) {
      return std::nullopt;
    }
    image[static_cast<std::size_t>(*address + i)] = static_cast<std::uint8_t>(value);
  }
  return record_end;
}

std::int32_t LoadSRecordFile(const std::string& path, const MessagePump& pump) {
  return LoadSRecordFile(path, pump, LineReader::kDefaultChunkBytes);
}

std::int32_t LoadSRecordFile(const std::string& path, const MessagePump& pump, std::size_t chunk_bytes) {
  EraseImageBuffer();

  InputFile file;
  if (!file.Open(path, FileShare::kRead)) {
    return -1;
  }
  LineReader lines(file, kLongestUsedLine, chunk_bytes);
  std::int64_t image_length = 0;
  for (;;) {
    std::string_view line;
    const LineReader::Status status = lines.Next(line);
    if (status == LineReader::Status::kReadError) {
      return -1;  // the destructor closes the file
    }
    if (status == LineReader::Status::kEnd) {
      break;
    }
    if (line.empty() || line[0] != 'S') {
      return -1;
    }
    if (line.size() < 2 || line[1] < '0' || line[1] > '9') {
      return -1;
    }
    const int type = line[1] - '0';
    if (type >= 7) {
      break;  // termination record: its start address is not used
    }
    if (type >= 1 && type <= 3) {
      const std::optional<std::int64_t> record_end = StoreDataRecord(line, type + 1);
      if (!record_end) {
        return -1;
      }
      if (*record_end > image_length) {
        image_length = *record_end;
      }
    }
    if (pump) {
      pump();
    }
  }
  if (!file.Close() || image_length == 0) {
    return -1;
  }
  return static_cast<std::int32_t>(image_length);
}

}  // namespace zq::image
