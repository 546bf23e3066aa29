#pragma once
// Steps that both loads share: the start (erase the image buffer, clear the report) and a failure
// with its reason.

#include <cstdint>

#include "image/image_buffer.h"
#include "image/load_options.h"

namespace zq::image {

inline void BeginLoad(const LoadOptions& options) {
  EraseImageBuffer();
  if (options.report != nullptr) *options.report = {};
}

// The result -1, with the reason for a caller that asked for it.
inline std::int32_t FailLoad(const LoadOptions& options, LoadReport report) {
  if (options.report != nullptr) *options.report = report;
  return -1;
}

}  // namespace zq::image
