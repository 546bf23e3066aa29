// Fuzzes the S-record load with arbitrary file contents (the checks every record load gets, in
// record_load_checks.h). The strict load either fails or reads the same image length and image as
// the load without it: it only refuses, it never reads a file otherwise.

#include <cstddef>
#include <cstdint>

#include "image/fuzz/record_load_checks.h"
#include "image/srecord_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zq::image::fuzz::Check;
  const auto load = [](std::string_view bytes, const zq::image::LoadOptions& options) {
    return zq::image::LoadSRecordText(bytes, options);
  };
  const zq::image::fuzz::WholeLoad whole = zq::image::fuzz::CheckWholeAndInPieces(load, data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  zq::image::LoadReport strict_report;
  zq::image::LoadOptions strict;
  strict.strict = true;
  strict.report = &strict_report;
  const std::int32_t strict_length = load(bytes, strict);
  Check((strict_length == -1) == (strict_report.problem != zq::image::LoadProblem::kNone),
        "strict failure without a reason");
  if (strict_length != -1) {
    Check(strict_length == whole.length, "the strict load reads another image length");
    Check(zq::image::ImageBuffer() == whole.image, "the strict load reads another image");
  }
  return 0;
}
