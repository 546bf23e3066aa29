// Programs a full 128 KiB image through the native POSIX serial backend into the virtual board
// program (zq5826-sim), paced to wall time, in the two ways zq5826-flash does: the default run at
// 9600 bit/s, and the extended writer switched to 500000 bit/s with a checksum of everything written
// afterwards (`zq5826-flash --baud 500000 --verify`). Both go through the same run object as the
// flasher (link::Run).
//
// Each run is measured behind a USB-serial adapter model with a given latency timer (the board's
// bytes reach the host when the oldest one has waited L ms, or when 62 are waiting). The default set
// of runs is the extended run at 0, 1 and 16 ms and the default run at 0 and 16 ms; --adapter-latency
// MS and --only choose fewer.
//
// The lower bound of a run is what a host without any overhead of its own would take: the same run
// against the simulated board in virtual time, in the same process. It holds every byte of the run
// on the wire at the rate the line runs at then, the time the target itself spends between a byte
// it has received and its answer (erase, start-up, programming and verifying each block, switching
// its rate, reading the flash back for a checksum), and what the adapter holds back for every answer
// the protocol must wait for. Each run is compared with its own bound and with the zero-latency
// bound of its plan (the same run without an adapter), which says what the latency costs.
//
// Where the rest goes: the measured run splits its time into the host's own work, handing bytes to
// the driver and waiting for answers; each exchange's wait is compared with the same exchange of the
// virtual-time run, which shows how much later than due the answers came, and how that delay is
// spread (a steady delay per exchange or a few long stalls).
//
// The machine may be shared: the closing lines give the CPU time the benchmark and the simulator
// took and the load average, since a paced board that gets less than the CPU it needs falls behind.
//
// Three images: a random 128 KiB one (nothing compresses, no block is blank), a C program of about
// 102 KiB of code (generated, built with the board's C tool chain) and c_blink (about 2 KiB): the
// random image through every run of the set, the two programs through the extended run at 0 ms.
// Each extended run is also set against the physical limit of its image: the least time any host
// could take with the boot program's fixed part (handshake, loader at 9600 bit/s, erase) as the
// simulated board takes it, the image's non-blank blocks on the wire at 500000 bit/s compressed as
// well as LZ4 does in frames of 3 KiB, programmed in the documented time a block, reception
// overlapped with programming, and the verify's CRC computed while the line is idle. The model and
// its assumptions are printed.
//
// Usage: zq5826-bench-flash-e2e [--sim PATH] [--speed N] [--only default|extended] [--adapter-latency MS]
//                               [--image random|program|small]
//   N: the simulator's pacing (default 1).
#include <lz4hc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "link/run.h"
#include "tools/zq5826-sim/sim_child.h"
#include "sim/chip/board.h"
#include "simline/sim_line.h"

namespace {

using zq::link::SerialLine;

constexpr int kDefaultRate = 9600;
constexpr int kExtendedRate = 500000;
constexpr double kBitsPerByte = 10.0;     // start bit, 8 data bits, stop bit
constexpr double kDefaultTarget = 1.02;   // default run / its lower bound, at most
constexpr double kExtendedTarget = 1.05;  // extended run / its lower bound, at most, without an adapter
// Behind an adapter: the extended run / the extended run's zero-latency bound, at most.
constexpr double kExtendedAt1MsTarget = 1.10;
constexpr double kExtendedAt16MsTarget = 1.30;
constexpr double kSpeedUpTarget = 18.0;  // default run / extended run, at least
// The extended run at 0 ms, in seconds, at most: the random image, the C program, the small one.
constexpr double kRandomTargetS = 4.2;
constexpr double kProgramTargetS = 3.0;
constexpr double kSmallTargetS = 1.1;
// The random image's extended run at 16 ms / the same run at 0 ms, at most.
constexpr double kLatencyCostTarget = 1.15;

// The physical limit's model. A block's documented waits in one programming pass, in counts of 1 us
// at 16 MHz: SWE set 10, program setup 50, the first pulse 150, hold after P 10 and after PSU 10,
// program-verify 4 + 16 words x 2 + 4.
constexpr double kBlockProgrammingS = (10 + 50 + 150 + 10 + 10 + 4 + 16 * 2 + 4) * 1e-6;
constexpr int kCompressionFrame = 3072;  // bytes compressed at a time, as a bulk frame carries

// An image to program: its bytes from address 0 (the rest of the flash stays erased).
struct Image {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// One way of programming the image: the default writer at 9600 bit/s, or the extended writer
// switched to `rate` and, with `verify`, a checksum of everything written.
struct Plan {
  const char* name;
  int rate;  // 0: the default writer, no switch
  bool verify;
};

// What a run's line saw, in seconds of the run's own clock (wall time or virtual time).
struct Stamps {
  std::size_t bytes_out = 0;
  std::size_t bytes_in = 0;
  // Every byte that passed, at the rate the line ran at then, each way: the two directions run at
  // the same time (the board's echoes and answers while the host still sends).
  double wire_out = 0;
  double wire_in = 0;
  double in_send = 0;
  double in_receive = 0;
  std::vector<double> answered_at;  // when each Receive returned
};

// Forwards to another line and stamps its calls with `now`.
class StampedLine : public SerialLine {
 public:
  StampedLine(std::unique_ptr<SerialLine> inner, std::function<double()> now, Stamps& stamps)
      : inner_(std::move(inner)), now_(std::move(now)), stamps_(stamps) {}
  void Setup() override { inner_->Setup(); }
  void Send(const std::uint8_t* bytes, std::size_t n) override {
    const double t = now_();
    inner_->Send(bytes, n);
    stamps_.in_send += now_() - t;
    stamps_.bytes_out += n;
    stamps_.wire_out += static_cast<double>(n) * kBitsPerByte / rate_;
  }
  std::optional<std::uint8_t> Receive() override {
    const double t = now_();
    const auto b = inner_->Receive();
    const double done = now_();
    stamps_.in_receive += done - t;
    stamps_.answered_at.push_back(done);
    Count(b);
    return b;
  }
  bool SetBitRate(int rate) override {
    const bool ok = inner_->SetBitRate(rate);
    if (ok) rate_ = rate;
    return ok;
  }
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override {
    const double t = now_();
    const auto b = inner_->ReceiveWaiting(wait_ms);
    stamps_.in_receive += now_() - t;
    Count(b);
    return b;
  }
  // A byte found this soon is taken as the frame's answer (a board faster than the line).
  std::optional<std::uint8_t> ReceiveSoonAfterSend(int wait_us) override {
    const double t = now_();
    const auto b = inner_->ReceiveSoonAfterSend(wait_us);
    const double done = now_();
    stamps_.in_receive += done - t;
    if (b) stamps_.answered_at.push_back(done);
    Count(b);
    return b;
  }
  int BitRate() const override { return inner_->BitRate(); }

 private:
  void Count(const std::optional<std::uint8_t>& b) {
    if (!b) return;
    ++stamps_.bytes_in;
    stamps_.wire_in += kBitsPerByte / rate_;
  }

  std::unique_ptr<SerialLine> inner_;
  std::function<double()> now_;
  Stamps& stamps_;
  double rate_ = kDefaultRate;
};

Image RandomImage() {
  Image image{"random 128 KiB", std::vector<std::uint8_t>(zq::image::kImageSize)};
  std::uint32_t x = 0x2545F491;
  for (auto& b : image.bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return image;
}

// A raw binary built with the project (none when it is missing or does not fit the flash memory).
std::optional<Image> BinaryImage(const std::string& name, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Image image{name, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})};
  if (image.bytes.empty() || image.bytes.size() > zq::image::kImageSize) return std::nullopt;
  char size[32];
  std::snprintf(size, sizeof size, ", %.1f KiB", static_cast<double>(image.bytes.size()) / 1024.0);
  image.name += size;
  return image;
}

void LoadImage(const Image& image) {
  zq::image::EraseImageBuffer();
  std::copy(image.bytes.begin(), image.bytes.end(), zq::image::ImageBuffer().begin());
}

// The least time any host could take to program and verify `image` (see the top of the file),
// with the model's figures printed. `boot_s` is the boot program's fixed part.
double PhysicalLimit(const Image& image, double boot_s) {
  const auto& buffer = zq::image::ImageBuffer();
  const std::int32_t length = zq::image::SendLength(static_cast<std::int32_t>(image.bytes.size()));
  std::vector<std::uint8_t> data;  // the non-blank blocks, in order
  int blocks = 0;
  for (std::int32_t at = 0; at < length; at += 32) {
    const auto block = buffer.begin() + at;
    if (std::all_of(block, block + 32, [](std::uint8_t b) { return b == 0xFF; })) continue;
    data.insert(data.end(), block, block + 32);
    ++blocks;
  }
  // Per frame the smaller of the bytes as they are and LZ4's (highest level), as a host would choose.
  std::size_t sent = 0;
  std::vector<char> out(static_cast<std::size_t>(LZ4_compressBound(kCompressionFrame)));
  for (std::size_t at = 0; at < data.size(); at += kCompressionFrame) {
    const int n = static_cast<int>(std::min<std::size_t>(kCompressionFrame, data.size() - at));
    const int packed = LZ4_compress_HC(reinterpret_cast<const char*>(data.data() + at), out.data(), n,
                                       static_cast<int>(out.size()), LZ4HC_CLEVEL_MAX);
    sent += static_cast<std::size_t>(packed > 0 && packed < n ? packed : n);
  }
  const double ratio = sent > 0 ? static_cast<double>(data.size()) / static_cast<double>(sent) : 1.0;
  const double wire = static_cast<double>(sent) * kBitsPerByte / kExtendedRate;
  const double programming = blocks * kBlockProgrammingS;
  const double limit = boot_s + std::max(wire, programming) + (blocks > 0 ? kBlockProgrammingS : 0.0);
  std::printf(
      "physical limit: %.3f s = boot program's part %.3f s (handshake, loader at 9600 bit/s, erase: as the "
      "simulated board takes it) + the larger of wire %.3f s (%d blocks, %.2fx with LZ4 in frames of %d bytes, "
      "%zu bytes at %d bit/s) and programming %.3f s (%.3f ms a block: the documented waits of one pass) + the "
      "last block's programming; the verify's CRC computed while the line is idle\n",
      limit, boot_s, wire, blocks, ratio, kCompressionFrame, sent, kExtendedRate, programming,
      kBlockProgrammingS * 1000.0);
  return limit;
}

// Takes the run's failure, to print it, and when each step ended on the run's clock.
class BenchObserver final : public zq::link::RunObserver {
 public:
  explicit BenchObserver(const std::function<double()>& now) : now_(now) {}
  void Failed(const zq::link::RunError& error) override { message = error.outcome.message; }
  void StepEnded(zq::link::Step step, zq::link::StepResult /*result*/) override { ended[step] = now_(); }
  std::string message;
  std::map<zq::link::Step, double> ended;

 private:
  const std::function<double()>& now_;
};

// Opens a port through `open` wrapped in a StampedLine and runs `plan` with zq5826-flash's run
// object. Returns the time the run took on `now`'s clock, or none when it failed (the message is
// printed).
std::optional<double> TimedRun(const Plan& plan, const std::function<std::unique_ptr<SerialLine>()>& open,
                               const std::function<double()>& now, Stamps& stamps, std::int32_t send_length,
                               double* boot_s = nullptr) {
  BenchObserver observer(now);
  zq::link::RunOptions options;
  options.bit_rate = plan.rate;
  options.verify = plan.verify;
  const auto& image = zq::image::ImageBuffer();
  zq::link::Run run(observer, std::span<const std::uint8_t>(image.data(), image.size()), send_length, options);
  const double start = now();
  const zq::link::RunError result = run.Execute("", [&](const std::string&) -> std::unique_ptr<SerialLine> {
    auto line = open();
    if (!line) return nullptr;
    return std::make_unique<StampedLine>(std::move(line), now, stamps);
  });
  if (!result.outcome.ok()) {
    std::fprintf(stderr, "error: %s\n", observer.message.c_str());
    return std::nullopt;
  }
  run.Close();
  const double end = now();
  for (double& t : stamps.answered_at) t -= start;
  if (boot_s) *boot_s = observer.ended[zq::link::Step::kLoader] - start;
  return end - start;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double WallNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Measured {
  bool ok = false;  // both runs succeeded and the flash holds the image
  double lower_bound = 0;
  double elapsed = 0;
  double limit = 0;  // the image's physical limit (extended runs)
};

std::string LatencyText(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", ms);
  return text;
}

// The plan's run in virtual time (its lower bound) and against a paced zq5826-sim of its own, both
// behind an adapter with `latency_ms` (0: none), with the figures printed.
Measured Measure(const Plan& plan, const Image& image, const std::string& sim_program, const std::string& speed,
                 double latency_ms) {
  std::printf("== %s, %s, adapter latency %s ms\n", plan.name, image.name.c_str(), LatencyText(latency_ms).c_str());
  LoadImage(image);
  const std::int32_t send_length = zq::image::SendLength(static_cast<std::int32_t>(image.bytes.size()));
  std::fflush(stdout);  // before the simulator is forked, or its copy of the buffer is printed too
  // The reference: the same run against the simulated board in virtual time.
  zq::sim::BoardOptions board_options;
  board_options.adapter_latency_ms = latency_ms;
  zq::sim::Board board(board_options);
  board.PowerOnBootMode();
  Stamps ref;
  const std::function<double()> virtual_now = [&board] { return board.StatesToMilliseconds(board.Now()) / 1000.0; };
  double boot_s = 0;
  const std::optional<double> ref_seconds = TimedRun(
      plan, [&board] { return zq::sim::MakeSimulatedLine(board); }, virtual_now, ref, send_length, &boot_s);
  if (!ref_seconds) {
    std::fprintf(stderr, "the reference run on the in-process board failed\n");
    return {};
  }
  const std::size_t answers = ref.answered_at.size();
  const double lower_bound = *ref_seconds;

  // The measured run: the native backend on the virtual board's pseudo-terminal, paced to wall time.
  std::vector<std::string> options;
  if (!speed.empty()) options = {"--speed", speed};
  if (latency_ms > 0) options.insert(options.end(), {"--adapter-latency", LatencyText(latency_ms)});
  zq::sim::testing::SimChild sim(sim_program, options);
  const std::string path = sim.WaitForPort();
  if (path.empty()) {
    std::fprintf(stderr, "zq5826-sim did not start:\n%s\n", sim.Log().c_str());
    return {};
  }
  Stamps real;
  const std::optional<double> elapsed = TimedRun(
      plan, [&path] { return zq::link::OpenNativePort(path); }, WallNow, real, send_length);
  if (!elapsed) {
    std::fprintf(stderr, "%s\n", sim.Log().c_str());
    return {};
  }
  sim.Stop();
  const std::vector<std::uint8_t> flash = sim.Dump();
  const auto& buffer = zq::image::ImageBuffer();
  const bool equal = flash.size() == buffer.size() && std::equal(flash.begin(), flash.end(), buffer.begin());

  // How much later than in virtual time each answer came, exchange by exchange.
  std::vector<double> late;
  for (std::size_t i = 0; i < answers && i < real.answered_at.size(); ++i) {
    const double prev_real = i == 0 ? 0 : real.answered_at[i - 1];
    const double prev_ref = i == 0 ? 0 : ref.answered_at[i - 1];
    late.push_back(((real.answered_at[i] - prev_real) - (ref.answered_at[i] - prev_ref)) * 1000.0);
  }

  std::printf("bytes on the wire: %zu to the board, %zu back; answers waited for: %zu\n", ref.bytes_out, ref.bytes_in,
              answers);
  std::printf("lower bound: %.3f s (wire: %.3f s to the board, %.3f s back, at the same time)\n", lower_bound,
              ref.wire_out, ref.wire_in);
  std::printf("elapsed: %.3f s\n", *elapsed);
  std::printf("  waiting for answers: %.3f s\n", real.in_receive);
  std::printf("  handing bytes to the driver: %.3f s\n", real.in_send);
  std::printf("  host's own work between calls: %.3f s\n", *elapsed - real.in_receive - real.in_send);
  std::printf("  beyond the lower bound: %.3f s, %.3f ms per exchange\n", *elapsed - lower_bound,
              (*elapsed - lower_bound) * 1000.0 / static_cast<double>(answers ? answers : 1));
  std::printf("  answer later than due, per exchange: median %.3f ms, 90%% %.3f ms, 99%% %.3f ms, max %.3f ms\n",
              Percentile(late, 0.5), Percentile(late, 0.9), Percentile(late, 0.99), Percentile(late, 1.0));
  std::printf("flash equals image: %s\n", equal ? "yes" : "NO");
  const double limit = plan.rate > 0 ? PhysicalLimit(image, boot_s) : 0;
  if (limit > 0) std::printf("elapsed / physical limit: %.3f\n", *elapsed / limit);
  std::fflush(stdout);
  return Measured{equal, lower_bound, *elapsed, limit};
}

// One measured run of the set: a plan behind an adapter, and the most its elapsed time may be as a
// multiple of its own bound or of the plan's zero-latency bound (0: no target).
struct Case {
  const Plan* plan;
  const Image* image;
  double latency_ms;
  double own_target;
  double zero_latency_target;
  double seconds_target = 0;  // the most the run may take (0: none)
  Measured measured;
};

}  // namespace

int main(int argc, char** argv) {
  std::string sim_program = ZQ_SIM_PROGRAM;
  std::string speed;
  std::string only;
  std::string only_image;
  std::optional<double> adapter_latency;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sim") == 0 && i + 1 < argc) {
      sim_program = argv[++i];
    } else if (std::strcmp(argv[i], "--speed") == 0 && i + 1 < argc) {
      speed = argv[++i];
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
      if (only != "default" && only != "extended") {
        std::fprintf(stderr, "--only: default or extended\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--image") == 0 && i + 1 < argc) {
      only_image = argv[++i];
      if (only_image != "random" && only_image != "program" && only_image != "small") {
        std::fprintf(stderr, "--image: random, program or small\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--adapter-latency") == 0 && i + 1 < argc) {
      const char* text = argv[++i];
      char* end = nullptr;
      const double ms = std::strtod(text, &end);
      if (end == text || *end != '\0' || !(ms >= 0.0 && ms <= 1000.0)) {
        std::fprintf(stderr, "--adapter-latency: a number of ms from 0 to 1000\n");
        return 2;
      }
      adapter_latency = ms;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--sim PATH] [--speed N] [--only default|extended] [--adapter-latency MS] "
                   "[--image random|program|small]\n",
                   argv[0]);
      return 2;
    }
  }
  const Image random = RandomImage();
  const std::optional<Image> program = BinaryImage("C program", ZQ_LARGE_PROGRAM);
  const std::optional<Image> small = BinaryImage("c_blink", ZQ_SMALL_PROGRAM);
  if (!program || !small) {
    std::fprintf(stderr, "the C programs %s and %s are missing: build the targets zq_bench_large_program and c_blink\n",
                 ZQ_LARGE_PROGRAM, ZQ_SMALL_PROGRAM);
    return 1;
  }
  const std::clock_t cpu0 = std::clock();
  const double wall0 = WallNow();
  const std::string load_before = LoadAverage();

  const Plan standard{"default: 9600 bit/s", 0, false};
  const Plan extended{"extended: --baud 500000 --verify", kExtendedRate, true};
  std::vector<Case> cases = {
      {&extended, &random, 0, kExtendedTarget, 0, kRandomTargetS, {}},
      {&extended, &random, 1, 0, kExtendedAt1MsTarget, 0, {}},
      {&extended, &random, 16, 0, kExtendedAt16MsTarget, 0, {}},
      {&extended, &*program, 0, kExtendedTarget, 0, kProgramTargetS, {}},
      {&extended, &*small, 0, kExtendedTarget, 0, kSmallTargetS, {}},
      {&standard, &random, 0, kDefaultTarget, 0, 0, {}},
      {&standard, &random, 16, 0, 0, 0, {}},
  };
  const auto image_name = [&](const Image* image) {
    return image == &random ? "random" : image == &*program ? "program" : "small";
  };
  std::erase_if(cases, [&](const Case& c) {
    if (!only.empty() && only != (c.plan == &standard ? "default" : "extended")) return true;
    if (!only_image.empty() && only_image != image_name(c.image)) return true;
    return adapter_latency && c.latency_ms != *adapter_latency;
  });
  if (cases.empty() && adapter_latency) {
    // A latency outside the standard set: both plans at that latency, against their own bounds.
    const Image* image = only_image == "program" ? &*program : only_image == "small" ? &*small : &random;
    if (only != "default") cases.push_back({&extended, image, *adapter_latency, 0, 0, 0, {}});
    if (only != "extended") cases.push_back({&standard, image, *adapter_latency, 0, 0, 0, {}});
  }
  bool all_ok = true;
  for (Case& c : cases) {
    c.measured = Measure(*c.plan, *c.image, sim_program, speed, c.latency_ms);
    all_ok = all_ok && c.measured.ok;
  }
  // The zero-latency bound of each plan and image: from its own run at 0 ms, or from a virtual-time run.
  const auto zero_bound = [&](const Case& of) -> double {
    for (const Case& c : cases) {
      if (c.plan == of.plan && c.image == of.image && c.latency_ms == 0 && c.measured.ok) return c.measured.lower_bound;
    }
    LoadImage(*of.image);
    zq::sim::Board board{zq::sim::BoardOptions{}};
    board.PowerOnBootMode();
    Stamps stamps;
    const std::function<double()> now = [&board] { return board.StatesToMilliseconds(board.Now()) / 1000.0; };
    const std::optional<double> seconds = TimedRun(
        *of.plan, [&board] { return zq::sim::MakeSimulatedLine(board); }, now, stamps,
        zq::image::SendLength(static_cast<std::int32_t>(of.image->bytes.size())));
    return seconds ? *seconds : 0;
  };
  // The same run at 0 ms, measured.
  const auto elapsed_of = [&](const Plan* plan, const Image* image) -> double {
    for (const Case& c : cases) {
      if (c.plan == plan && c.image == image && c.latency_ms == 0) return c.measured.elapsed;
    }
    return 0;
  };

  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  const double wall = WallNow() - wall0;
  std::printf("== figures\n");
  std::printf("wall time %.1f s; CPU time: benchmark %.1f s (%.0f%% of one CPU), simulators %.1f s (%.0f%%)\n", wall,
              cpu, 100.0 * cpu / wall, ChildrenCpuSeconds(), 100.0 * ChildrenCpuSeconds() / wall);
  std::printf("load average before: %s, after: %s\n", load_before.c_str(), LoadAverage().c_str());
  if (!all_ok) return 1;
  std::printf(
      "| run | image | adapter latency | elapsed | own bound | / own bound | zero-latency bound | / zero-latency bound "
      "| physical limit | / physical limit |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  bool targets_met = true;
  for (const Case& c : cases) {
    const double zero = zero_bound(c);
    const double own_ratio = c.measured.elapsed / c.measured.lower_bound;
    const double zero_ratio = zero > 0 ? c.measured.elapsed / zero : 0;
    std::string target;
    const auto add = [&](const std::string& text, bool met) {
      target += std::string(target.empty() ? " (target: " : "; ") + text + (met ? ": met" : ": NOT met");
      targets_met = targets_met && met;
    };
    if (c.own_target > 0) add("at most " + LatencyText(c.own_target) + " x own bound", own_ratio <= c.own_target);
    if (c.zero_latency_target > 0) {
      add("at most " + LatencyText(c.zero_latency_target) + " x zero-latency bound",
          zero_ratio <= c.zero_latency_target);
    }
    if (c.seconds_target > 0)
      add("at most " + LatencyText(c.seconds_target) + " s", c.measured.elapsed <= c.seconds_target);
    const double same_at_0 = elapsed_of(c.plan, c.image);
    if (c.plan == &extended && c.image == &random && c.latency_ms == 16 && same_at_0 > 0) {
      const double cost = c.measured.elapsed / same_at_0;
      add("at most " + LatencyText(kLatencyCostTarget) + " x the same run at 0 ms, " + LatencyText(cost),
          cost <= kLatencyCostTarget);
    }
    if (!target.empty()) target += ")";
    char limit[64] = "-";
    char limit_ratio[32] = "-";
    if (c.measured.limit > 0) {
      std::snprintf(limit, sizeof limit, "%.3f s", c.measured.limit);
      std::snprintf(limit_ratio, sizeof limit_ratio, "%.3f", c.measured.elapsed / c.measured.limit);
    }
    std::printf("| %s | %s | %s ms | %.3f s | %.3f s | %.4f | %.3f s | %.4f | %s | %s |%s\n", c.plan->name,
                c.image->name.c_str(), LatencyText(c.latency_ms).c_str(), c.measured.elapsed, c.measured.lower_bound,
                own_ratio, zero, zero_ratio, limit, limit_ratio, target.c_str());
  }
  if (elapsed_of(&standard, &random) > 0 && elapsed_of(&extended, &random) > 0) {
    const double speed_up = elapsed_of(&standard, &random) / elapsed_of(&extended, &random);
    std::printf("speed-up default / extended at 0 ms: %.2f (target: at least %.0f)\n", speed_up, kSpeedUpTarget);
    targets_met = targets_met && speed_up >= kSpeedUpTarget;
  }
  std::printf("targets: %s\n", targets_met ? "met" : "NOT met");
  return 0;
}
