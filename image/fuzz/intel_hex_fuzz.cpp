// Fuzzes the Intel HEX load with arbitrary file contents (the checks every record load gets, in
// record_load_checks.h), and asserts that a bad record always names its line, one of the lines read.

#include <cstddef>
#include <cstdint>

#include "image/fuzz/record_load_checks.h"
#include "image/intel_hex_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zq::image::LoadProblem;
  using zq::image::fuzz::Check;
  const zq::image::fuzz::WholeLoad whole = zq::image::fuzz::CheckWholeAndInPieces(
      [](std::string_view bytes, const zq::image::LoadOptions& options) {
        return zq::image::LoadIntelHexText(bytes, options);
      },
      data, size);
  const LoadProblem problem = whole.report.problem;
  const bool names_a_line = problem == LoadProblem::kInvalidRecord || problem == LoadProblem::kChecksum ||
                            problem == LoadProblem::kBeyondImage;
  Check(names_a_line == (whole.report.line != 0), "a bad record without its line, or a line without a bad record");
  Check(whole.report.line <= whole.line_feeds + 1, "a line number past the last line");
  return 0;
}
