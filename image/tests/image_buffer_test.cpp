// The rules that the Send command and the command line share: which load a file name picks, and the
// send length.

#include "image/image_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace zq::image {
namespace {

TEST(IsBinaryFileName, LooksForDotBinAnywhereInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"C:\\work\\prog.bin", true},
      {"/home/u/prog.BIN", true},
      {"prog.Bin", true},
      {"/tmp/x.bin.mot", true},
      {"/data.binaries/prog.mot", true},
      {"prog.mot", false},
      {"prog.s", false},
      {"prog_bin", false},
      {"prog.bi", false},
      {"", false},
      {"BIN", false},
  };
  for (const auto& [path, binary] : cases) {
    EXPECT_EQ(IsBinaryFileName(path), binary) << path;
  }
}

TEST(SendLength, RoundsUpToWholeBlocks) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {-1, 0}, {0, 0}, {1, 32}, {31, 32}, {32, 32}, {33, 64}, {131071, 131072}, {131072, 131072},
  };
  for (const auto& [image_length, send_length] : cases) {
    EXPECT_EQ(SendLength(image_length), send_length) << image_length;
  }
}

}  // namespace
}  // namespace zq::image
