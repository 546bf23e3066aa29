// The platform-independent part of the file-access layer: waiting for a file that someone holds.
#include <thread>

#include "image/file_access.h"

namespace zq::image {

LoadProblem InputFile::OpenWaiting(const std::string& path, FileShare share, std::chrono::milliseconds wait,
                                   PathText text) {
  // Another load of the same file holds it only for the moment of its read, so a short poll finds
  // it free soon; the deadline is on the monotonic clock.
  constexpr std::chrono::milliseconds kRetryEvery{25};
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const LoadProblem problem = Open(path, share, text);
    if (problem != LoadProblem::kInUse || std::chrono::steady_clock::now() >= deadline) {
      return problem;
    }
    std::this_thread::sleep_for(kRetryEvery);
  }
}

}  // namespace zq::image
