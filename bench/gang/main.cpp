// Programs a 32 KiB image into four virtual boards at once (zq5826-flash with four -p, four
// zq5826-sim paced to wall time) and into one board alone, in the same run, and prints how much
// longer the four take than the one. Each board's flash is read back and compared with the image.
//
// Boards work in parallel, each on its own line at 9600 bit/s, so the four should take as long as
// one: the target is a ratio of at most 1.05.
//
// Usage: zq5826-bench-gang [--boards N] [--kib K]   (defaults: 4 boards, 32 KiB)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tools/zq5826-sim/sim_child.h"

namespace {

using zq::sim::testing::SimChild;

constexpr std::size_t kFlashSize = 0x20000;

std::vector<std::uint8_t> MakeImage(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  std::uint32_t x = 0x9E3779B9;
  for (auto& b : image) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return image;
}

// Runs zq5826-flash quietly with `args`; its exit status, or -1 when it did not exit normally.
int RunFlash(const std::vector<std::string>& args) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(ZQ_FLASH_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZQ_FLASH_PROGRAM, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Round {
  double seconds = 0.0;
  bool ok = false;
};

// Starts `boards` simulators, programs them all with one zq5826-flash call and checks every flash.
Round Program(int boards, const std::string& image_path, const std::vector<std::uint8_t>& image) {
  // A child inherits what this process has not yet written out; the simulators' children would
  // print it again.
  std::fflush(nullptr);
  std::vector<std::unique_ptr<SimChild>> sims;
  std::vector<std::string> args{image_path, "--quiet"};
  for (int i = 0; i < boards; ++i) {
    sims.push_back(std::make_unique<SimChild>(ZQ_SIM_PROGRAM, std::vector<std::string>{}));
    const std::string port = sims.back()->WaitForPort();
    if (port.empty()) {
      std::fprintf(stderr, "zq5826-sim did not start:\n%s\n", sims.back()->Log().c_str());
      return {};
    }
    args.push_back("-p");
    args.push_back(port);
  }
  const auto t0 = std::chrono::steady_clock::now();
  const int status = RunFlash(args);
  Round round;
  round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  round.ok = status == 0;
  if (status != 0) std::fprintf(stderr, "zq5826-flash ended with exit code %d\n", status);
  for (auto& sim : sims) {
    sim->Stop();
    const std::vector<std::uint8_t> flash = sim->Dump();
    bool equal = flash.size() == kFlashSize;
    for (std::size_t i = 0; equal && i < kFlashSize; ++i) {
      equal = flash[i] == (i < image.size() ? image[i] : 0xFF);
    }
    if (!equal) {
      std::fprintf(stderr, "a board's flash differs from the image\n%s\n", sim->Log().c_str());
      round.ok = false;
    }
  }
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  int boards = 4;
  std::size_t kib = 32;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--boards") == 0 && i + 1 < argc) {
      boards = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--kib") == 0 && i + 1 < argc) {
      kib = static_cast<std::size_t>(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--boards N] [--kib K]\n", argv[0]);
      return 2;
    }
  }
  if (boards < 1 || kib < 1 || kib > 128) {
    std::fprintf(stderr, "boards must be at least 1, kib from 1 to 128\n");
    return 2;
  }

  char dir[] = "/tmp/zq_bench_gang_XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string image_path = std::string(dir) + "/image.bin";
  const std::vector<std::uint8_t> image = MakeImage(kib * 1024);
  std::ofstream(image_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

  std::printf("image: %zu KiB, raw binary\n", kib);
  const Round one = Program(1, image_path, image);
  std::printf("one board:   %.3f s%s\n", one.seconds, one.ok ? "" : " (FAILED)");
  const Round many = Program(boards, image_path, image);
  std::printf("%d boards:    %.3f s%s\n", boards, many.seconds, many.ok ? "" : " (FAILED)");
  std::printf("ratio %d boards / one board: %.4f (target: at most 1.05)\n", boards, many.seconds / one.seconds);

  unlink(image_path.c_str());
  rmdir(dir);
  return one.ok && many.ok ? 0 : 1;
}
