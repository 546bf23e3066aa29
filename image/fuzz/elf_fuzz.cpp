// Fuzzes the ELF load and the symbol reader with arbitrary file contents, fed from memory: the load
// yields -1 with a reason and the image erased, or an image length of 1 to 131072 without one, and
// every byte it stored lies below that length; the symbols of the same bytes are read and named at
// a few addresses without reading outside the input.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/elf_file.h"
#include "image/elf_load.h"
#include "image/fuzz/record_load_checks.h"
#include "image/image_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zq::image::fuzz::Check;
  const std::span<const std::uint8_t> bytes(data, size);
  zq::image::ImageBuffer().fill(0x00);  // left over from an earlier run: the load must erase it
  zq::image::LoadReport report;
  zq::image::LoadOptions options;
  options.report = &report;
  const std::int32_t length = zq::image::LoadElfBytes(bytes, options);
  const auto& image = zq::image::ImageBuffer();
  Check(length == -1 || (length >= 1 && length <= static_cast<std::int32_t>(zq::image::kImageSize)),
        "image length out of range");
  Check((length == -1) == (report.problem != zq::image::LoadProblem::kNone), "failure without a reason");
  const std::size_t end = length < 0 ? 0 : static_cast<std::size_t>(length);
  for (std::size_t i = end; i < image.size(); ++i) {
    if (image[i] != zq::image::kErasedByte) Check(false, "a byte stored behind the image length or after a failure");
  }

  const zq::image::SymbolNames names(zq::image::ReadElfSymbols(bytes));
  for (const std::uint32_t address : {0x0u, 0x100u, 0x1FFFFu, 0xFFEF20u, 0xFFFFFFFFu}) (void)names.Name(address);
  return 0;
}
