// Fuzzes the S-record load with arbitrary file contents, fed from memory through the same line
// reader that reads files. Besides the sanitizers' checks it asserts that the result is -1 or an
// image length of 1 to 131072, that a failure always has a reason, that the message pump was called
// at most once per line, and that reading the input in tiny pieces gives the same result, reason,
// pump calls and image as reading it in one piece. The strict load either fails or reads the same
// image length and image as the load without it: it only refuses, it never reads a file otherwise.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "image/image_buffer.h"
#include "image/srecord_load.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

zq::image::ImageArray g_first_image;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t line_feeds = 0;
  for (const char c : bytes) {
    line_feeds += c == '\n' ? 1 : 0;
  }

  std::size_t pumps = 0;
  zq::image::LoadReport report;
  zq::image::LoadOptions whole;
  whole.pump = [&] { ++pumps; };
  whole.report = &report;
  const std::int32_t length = zq::image::LoadSRecordText(bytes, whole);
  Check(length == -1 || (length >= 1 && length <= static_cast<std::int32_t>(zq::image::kImageSize)),
        "image length out of range");
  Check((length == -1) == (report.problem != zq::image::LoadProblem::kNone), "failure without a reason");
  Check(pumps <= line_feeds + 1, "message pump called more often than there are lines");
  g_first_image = zq::image::ImageBuffer();

  std::size_t pumps_in_pieces = 0;
  std::size_t pieces_asked = 0;
  zq::image::LoadReport report_in_pieces;
  zq::image::LoadOptions in_pieces;
  in_pieces.pump = [&] { ++pumps_in_pieces; };
  in_pieces.keep_going = [&] { return ++pieces_asked > 0; };
  // Pieces of 1 to 5 bytes split every line, CR LF and Ctrl-Z somewhere; longer ones keep long
  // inputs fast. The first byte picks the size, so the fuzzer explores both.
  in_pieces.piece_bytes = size > 0 ? (data[0] & 1 ? 1 + data[0] % 5 : 1 + data[0] % 61) : 1;
  in_pieces.report = &report_in_pieces;
  const std::int32_t length_in_pieces = zq::image::LoadSRecordText(bytes, in_pieces);
  Check(length_in_pieces == length, "result depends on how the input is read");
  Check(report_in_pieces.problem == report.problem && report_in_pieces.line == report.line,
        "reason depends on how the input is read");
  Check(pumps_in_pieces == pumps, "message pump calls depend on how the input is read");
  Check(pieces_asked <= size / in_pieces.piece_bytes + 1, "asked to go on more often than there are pieces");
  Check(zq::image::ImageBuffer() == g_first_image, "image depends on how the input is read");

  zq::image::LoadReport strict_report;
  zq::image::LoadOptions strict;
  strict.strict = true;
  strict.report = &strict_report;
  const std::int32_t strict_length = zq::image::LoadSRecordText(bytes, strict);
  Check((strict_length == -1) == (strict_report.problem != zq::image::LoadProblem::kNone),
        "strict failure without a reason");
  if (strict_length != -1) {
    Check(strict_length == length, "the strict load reads another image length");
    Check(zq::image::ImageBuffer() == g_first_image, "the strict load reads another image");
  }
  return 0;
}
