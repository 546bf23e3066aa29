// Programs a full 128 KiB image through the native POSIX serial backend into the virtual board
// program (zq5826-sim), paced to wall time, twice in one run: the default run at 9600 bit/s, and the
// extended writer switched to 500000 bit/s with a checksum of everything written afterwards (what
// `zq5826-flash --baud 500000 --verify` does). Each is compared with its own lower bound, and the
// two with each other.
//
// The lower bound is what a host without any overhead of its own would take: every byte of the run
// on the wire (10 bits at the rate the line runs at when it passes, one exchange after the other,
// since each byte waits for its answer), plus the time the target itself spends between a byte it
// has received and the answer it sends (erase, start-up, programming and verifying each block,
// switching its rate, reading the flash back for a checksum). The target's time comes from the
// simulator: the same run in the same process in virtual time, whose duration minus its wire time
// is the target's share.
//
// Where the rest goes: the measured run splits its time into the host's own work, handing bytes to
// the driver and waiting for answers; each exchange's wait is compared with the same exchange of the
// virtual-time run, which shows how much later than due the answers came, and how that delay is
// spread (a steady delay per exchange or a few long stalls).
//
// The machine may be shared: the closing lines give the CPU time the benchmark and the simulator
// took and the load average, since a paced board that gets less than the CPU it needs falls behind.
//
// With --adapter-latency MS, both boards (the virtual-time reference and zq5826-sim) hand their
// bytes to the host through a USB-serial adapter with that latency timer, so the lower bound
// includes what the adapter holds back.
//
// Usage: zq5826-bench-flash-e2e [--sim PATH] [--speed N] [--only default|extended] [--adapter-latency MS]
//   N: the simulator's pacing (default 1); --only runs one of the two (no speed-up then).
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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "link/loader.h"
#include "link/phases.h"
#include "link/tests/fake_line.h"
#include "tools/zq5826-sim/sim_child.h"
#include "sim/chip/board.h"
#include "sim/chip/sim_line.h"

namespace {

using zq::link::PortHandle;
using zq::link::SerialLine;
using zq::link::testing::RecordingUi;
using zq::link::testing::Trace;

constexpr int kDefaultRate = 9600;
constexpr int kExtendedRate = 500000;
constexpr double kBitsPerByte = 10.0;     // start bit, 8 data bits, stop bit
constexpr double kDefaultTarget = 1.02;   // default run / its lower bound, at most
constexpr double kExtendedTarget = 1.10;  // extended run / its lower bound, at most
constexpr double kSpeedUpTarget = 18.0;   // default run / extended run, at least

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
  double wire = 0;  // every byte that passed, at the rate the line ran at then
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
    stamps_.wire += static_cast<double>(n) * kBitsPerByte / rate_;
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
    stamps_.wire += kBitsPerByte / rate_;
  }

  std::unique_ptr<SerialLine> inner_;
  std::function<double()> now_;
  Stamps& stamps_;
  double rate_ = kDefaultRate;
};

void FillImage() {
  std::uint32_t x = 0x2545F491;
  for (auto& b : zq::image::ImageBuffer()) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
}

// The phases of `plan`, as zq5826-flash calls them.
bool RunPhases(PortHandle port, RecordingUi& ui, const Plan& plan) {
  const auto length = static_cast<std::int32_t>(zq::image::kImageSize);
  if (zq::link::BootHandshake(port, ui) != 1) return false;
  if (plan.rate == 0) {
    return zq::link::SendLoader(port, ui) == 1 && zq::link::SendContents(port, length, ui) == 1;
  }
  return zq::link::SendLoader(port, ui, zq::link::ExtendedLoaderImage()) == 1 &&
         zq::link::ChangeBitRate(port, plan.rate, ui) == 1 &&
         zq::link::SendContentsSkippingBlank(port, length, ui) == 1 &&
         (!plan.verify || zq::link::VerifyContents(port, length, ui) == 1);
}

// Opens a port through `open` wrapped in a StampedLine, runs the phases of `plan` and closes the
// port. Returns the time the run took on `now`'s clock, or none when it failed (the messages are
// printed).
std::optional<double> TimedRun(const Plan& plan, const std::function<std::unique_ptr<SerialLine>()>& open,
                               const std::function<double()>& now, Stamps& stamps) {
  Trace trace;
  RecordingUi ui(trace);
  const double start = now();
  PortHandle port = zq::link::OpenPort("", [&](const std::string&) -> std::unique_ptr<SerialLine> {
    auto line = open();
    if (!line) return nullptr;
    return std::make_unique<StampedLine>(std::move(line), now, stamps);
  });
  if (port == zq::link::kInvalidPort) {
    std::fprintf(stderr, "cannot open the port\n");
    return std::nullopt;
  }
  zq::link::SetupPort(port);
  if (!RunPhases(port, ui, plan)) {
    for (const auto& e : trace.Errors()) std::fprintf(stderr, "error: %s\n", e.c_str());
    return std::nullopt;
  }
  zq::link::ClosePort(port);
  const double end = now();
  for (double& t : stamps.answered_at) t -= start;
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
};

// The plan's run in virtual time (its lower bound) and against a paced zq5826-sim of its own,
// with the figures printed.
Measured Measure(const Plan& plan, const std::string& sim_program, const std::string& speed,
                 const std::string& adapter_latency) {
  std::printf("== %s%s%s\n", plan.name, adapter_latency.empty() ? "" : ", adapter latency (ms) ",
              adapter_latency.c_str());
  std::fflush(stdout);  // before the simulator is forked, or its copy of the buffer is printed too
  // The reference: the same run against the simulated board in virtual time.
  zq::sim::BoardOptions board_options;
  if (!adapter_latency.empty()) board_options.adapter_latency_ms = std::stod(adapter_latency);
  zq::sim::Board board(board_options);
  board.PowerOnBootMode();
  Stamps ref;
  const auto virtual_now = [&board] { return board.StatesToMilliseconds(board.Now()) / 1000.0; };
  const std::optional<double> ref_seconds = TimedRun(
      plan, [&board] { return zq::sim::MakeSimulatedLine(board); }, virtual_now, ref);
  if (!ref_seconds) {
    std::fprintf(stderr, "the reference run on the in-process board failed\n");
    return {};
  }
  const std::size_t answers = ref.answered_at.size();
  const double target_seconds = *ref_seconds - ref.wire;
  const double lower_bound = ref.wire + target_seconds;

  // The measured run: the native backend on the virtual board's pseudo-terminal, paced to wall time.
  std::vector<std::string> options;
  if (!speed.empty()) options = {"--speed", speed};
  if (!adapter_latency.empty()) {
    options.push_back("--adapter-latency");
    options.push_back(adapter_latency);
  }
  zq::sim::testing::SimChild sim(sim_program, options);
  const std::string path = sim.WaitForPort();
  if (path.empty()) {
    std::fprintf(stderr, "zq5826-sim did not start:\n%s\n", sim.Log().c_str());
    return {};
  }
  Stamps real;
  const std::optional<double> elapsed = TimedRun(
      plan, [&path] { return zq::link::OpenNativePort(path); }, WallNow, real);
  if (!elapsed) {
    std::fprintf(stderr, "%s\n", sim.Log().c_str());
    return {};
  }
  sim.Stop();
  const std::vector<std::uint8_t> flash = sim.Dump();
  const auto& image = zq::image::ImageBuffer();
  const bool equal = flash.size() == image.size() && std::equal(flash.begin(), flash.end(), image.begin());

  // How much later than in virtual time each answer came, exchange by exchange.
  std::vector<double> late;
  for (std::size_t i = 0; i < answers && i < real.answered_at.size(); ++i) {
    const double prev_real = i == 0 ? 0 : real.answered_at[i - 1];
    const double prev_ref = i == 0 ? 0 : ref.answered_at[i - 1];
    late.push_back(((real.answered_at[i] - prev_real) - (ref.answered_at[i] - prev_ref)) * 1000.0);
  }

  std::printf("bytes on the wire: %zu to the board, %zu back\n", ref.bytes_out, ref.bytes_in);
  // Behind an adapter, the reference's time beyond the wire also holds what the adapter kept back.
  std::printf("lower bound: %.3f s (wire %.3f s + target%s %.3f s)\n", lower_bound, ref.wire,
              adapter_latency.empty() ? "" : " and adapter", target_seconds);
  std::printf("elapsed: %.3f s\n", *elapsed);
  std::printf("  waiting for answers: %.3f s\n", real.in_receive);
  std::printf("  handing bytes to the driver: %.3f s\n", real.in_send);
  std::printf("  host's own work between calls: %.3f s\n", *elapsed - real.in_receive - real.in_send);
  std::printf("  beyond the lower bound: %.3f s, %.3f ms per exchange\n", *elapsed - lower_bound,
              (*elapsed - lower_bound) * 1000.0 / static_cast<double>(answers));
  std::printf("  answer later than due, per exchange: median %.3f ms, 90%% %.3f ms, 99%% %.3f ms, max %.3f ms\n",
              Percentile(late, 0.5), Percentile(late, 0.9), Percentile(late, 0.99), Percentile(late, 1.0));
  std::printf("flash equals image: %s\n", equal ? "yes" : "NO");
  return Measured{equal, lower_bound, *elapsed};
}

}  // namespace

int main(int argc, char** argv) {
  std::string sim_program = ZQ_SIM_PROGRAM;
  std::string speed;
  std::string only;
  std::string adapter_latency;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sim") == 0 && i + 1 < argc) {
      sim_program = argv[++i];
    } else if (std::strcmp(argv[i], "--speed") == 0 && i + 1 < argc) {
      speed = argv[++i];
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "--adapter-latency") == 0 && i + 1 < argc) {
      adapter_latency = argv[++i];
      char* end = nullptr;
      const double ms = std::strtod(adapter_latency.c_str(), &end);
      if (end == adapter_latency.c_str() || *end != '\0' || !(ms >= 0.0 && ms <= 1000.0)) {
        std::fprintf(stderr, "--adapter-latency: a number of ms from 0 to 1000\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--sim PATH] [--speed N] [--only default|extended] [--adapter-latency MS]\n",
                   argv[0]);
      return 2;
    }
  }
  FillImage();
  const std::clock_t cpu0 = std::clock();
  const double wall0 = WallNow();
  const std::string load_before = LoadAverage();

  const Plan standard{"default: 9600 bit/s", 0, false};
  const Plan extended{"extended: --baud 500000 --verify", kExtendedRate, true};
  const bool run_a = only != "extended";
  const bool run_b = only != "default";
  const Measured a = run_a ? Measure(standard, sim_program, speed, adapter_latency) : Measured{};
  const Measured b = run_b ? Measure(extended, sim_program, speed, adapter_latency) : Measured{};

  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  const double wall = WallNow() - wall0;
  std::printf("== figures\n");
  std::printf("wall time %.1f s; CPU time: benchmark %.1f s (%.0f%% of one CPU), simulators %.1f s (%.0f%%)\n", wall,
              cpu, 100.0 * cpu / wall, ChildrenCpuSeconds(), 100.0 * ChildrenCpuSeconds() / wall);
  std::printf("load average before: %s, after: %s\n", load_before.c_str(), LoadAverage().c_str());
  if ((run_a && !a.ok) || (run_b && !b.ok)) return 1;
  if (run_a) {
    std::printf("ratio default elapsed / lower bound: %.4f (target: at most %.2f)\n", a.elapsed / a.lower_bound,
                kDefaultTarget);
  }
  if (run_b) {
    std::printf("ratio extended elapsed / lower bound: %.4f (target: at most %.2f)\n", b.elapsed / b.lower_bound,
                kExtendedTarget);
  }
  if (run_a && run_b) {
    std::printf("speed-up default / extended: %.2f (target: at least %.0f)\n", a.elapsed / b.elapsed, kSpeedUpTarget);
  }
  return 0;
}
