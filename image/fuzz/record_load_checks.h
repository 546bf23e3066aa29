#pragma once
// What every record load's fuzz harness asserts: the input is loaded from memory in one piece and
// again in tiny pieces, through the same line reader that reads files. The result is -1 or an image
// length of 1 to 131072, a failure always has a reason, the message pump is called at most once per
// line, and the pieces give the same result, reason, pump calls and image as the one piece.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "image/image_buffer.h"
#include "image/load_options.h"

namespace zq::image::fuzz {

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// The load of the whole input, for the harness's own checks.
struct WholeLoad {
  std::int32_t length = -1;
  LoadReport report;
  std::size_t line_feeds = 0;
  ImageArray image;  // the image buffer after it
};

// `load` is (std::string_view, const LoadOptions&) -> image length or -1.
template <typename Load>
WholeLoad CheckWholeAndInPieces(Load load, const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  WholeLoad whole_load;
  for (const char c : bytes) {
    whole_load.line_feeds += c == '\n' ? 1 : 0;
  }

  std::size_t pumps = 0;
  LoadOptions whole;
  whole.pump = [&] { ++pumps; };
  whole.report = &whole_load.report;
  whole_load.length = load(bytes, whole);
  Check(
      whole_load.length == -1 || (whole_load.length >= 1 && whole_load.length <= static_cast<std::int32_t>(kImageSize)),
      "image length out of range");
  Check((whole_load.length == -1) == (whole_load.report.problem != LoadProblem::kNone), "failure without a reason");
  Check(pumps <= whole_load.line_feeds + 1, "message pump called more often than there are lines");
  whole_load.image = ImageBuffer();

  std::size_t pumps_in_pieces = 0;
  std::size_t pieces_asked = 0;
  LoadReport report_in_pieces;
  LoadOptions in_pieces;
  in_pieces.pump = [&] { ++pumps_in_pieces; };
  in_pieces.keep_going = [&] { return ++pieces_asked > 0; };
  // Pieces of 1 to 5 bytes split every line, CR LF and Ctrl-Z somewhere; longer ones keep long
  // inputs fast. The first byte picks the size, so the fuzzer explores both.
  in_pieces.piece_bytes = size > 0 ? (data[0] & 1 ? 1 + data[0] % 5 : 1 + data[0] % 61) : 1;
  in_pieces.report = &report_in_pieces;
  const std::int32_t length_in_pieces = load(bytes, in_pieces);
  Check(length_in_pieces == whole_load.length, "result depends on how the input is read");
  Check(report_in_pieces.problem == whole_load.report.problem && report_in_pieces.line == whole_load.report.line,
        "reason depends on how the input is read");
  Check(pumps_in_pieces == pumps, "message pump calls depend on how the input is read");
  Check(pieces_asked <= size / in_pieces.piece_bytes + 1, "asked to go on more often than there are pieces");
  Check(ImageBuffer() == whole_load.image, "image depends on how the input is read");
  return whole_load;
}

}  // namespace zq::image::fuzz
