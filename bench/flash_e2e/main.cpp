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
// Usage: zq5826-bench-flash-e2e [--sim PATH] [--speed N] [--only default|extended] [--adapter-latency MS]
//   N: the simulator's pacing (default 1).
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

// Takes the run's failure, to print it; nothing else of the run is shown.
class BenchObserver final : public zq::link::RunObserver {
 public:
  void Failed(const zq::link::RunError& error) override { message = error.outcome.message; }
  std::string message;
};

// Opens a port through `open` wrapped in a StampedLine and runs `plan` with zq5826-flash's run
// object. Returns the time the run took on `now`'s clock, or none when it failed (the message is
// printed).
std::optional<double> TimedRun(const Plan& plan, const std::function<std::unique_ptr<SerialLine>()>& open,
                               const std::function<double()>& now, Stamps& stamps) {
  BenchObserver observer;
  zq::link::RunOptions options;
  options.bit_rate = plan.rate;
  options.verify = plan.verify;
  const auto& image = zq::image::ImageBuffer();
  zq::link::Run run(observer, std::span<const std::uint8_t>(image.data(), image.size()),
                    static_cast<std::int32_t>(image.size()), options);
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

std::string LatencyText(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", ms);
  return text;
}

// The plan's run in virtual time (its lower bound) and against a paced zq5826-sim of its own, both
// behind an adapter with `latency_ms` (0: none), with the figures printed.
Measured Measure(const Plan& plan, const std::string& sim_program, const std::string& speed, double latency_ms) {
  std::printf("== %s, adapter latency %s ms\n", plan.name, LatencyText(latency_ms).c_str());
  std::fflush(stdout);  // before the simulator is forked, or its copy of the buffer is printed too
  // The reference: the same run against the simulated board in virtual time.
  zq::sim::BoardOptions board_options;
  board_options.adapter_latency_ms = latency_ms;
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

  std::printf("bytes on the wire: %zu to the board, %zu back; answers waited for: %zu\n", ref.bytes_out, ref.bytes_in,
              answers);
  // Behind an adapter, the reference's time beyond the wire also holds what the adapter kept back.
  std::printf("lower bound: %.3f s (wire %.3f s, target%s %.3f s)\n", lower_bound, ref.wire,
              latency_ms > 0 ? " and adapter" : "", lower_bound - ref.wire);
  std::printf("elapsed: %.3f s\n", *elapsed);
  std::printf("  waiting for answers: %.3f s\n", real.in_receive);
  std::printf("  handing bytes to the driver: %.3f s\n", real.in_send);
  std::printf("  host's own work between calls: %.3f s\n", *elapsed - real.in_receive - real.in_send);
  std::printf("  beyond the lower bound: %.3f s, %.3f ms per exchange\n", *elapsed - lower_bound,
              (*elapsed - lower_bound) * 1000.0 / static_cast<double>(answers ? answers : 1));
  std::printf("  answer later than due, per exchange: median %.3f ms, 90%% %.3f ms, 99%% %.3f ms, max %.3f ms\n",
              Percentile(late, 0.5), Percentile(late, 0.9), Percentile(late, 0.99), Percentile(late, 1.0));
  std::printf("flash equals image: %s\n", equal ? "yes" : "NO");
  std::fflush(stdout);
  return Measured{equal, lower_bound, *elapsed};
}

// One measured run of the set: a plan behind an adapter, and the most its elapsed time may be as a
// multiple of its own bound or of the plan's zero-latency bound (0: no target).
struct Case {
  const Plan* plan;
  double latency_ms;
  double own_target;
  double zero_latency_target;
  Measured measured;
};

}  // namespace

int main(int argc, char** argv) {
  std::string sim_program = ZQ_SIM_PROGRAM;
  std::string speed;
  std::string only;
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
  std::vector<Case> cases = {
      {&extended, 0, kExtendedTarget, 0, {}},
      {&extended, 1, 0, kExtendedAt1MsTarget, {}},
      {&extended, 16, 0, kExtendedAt16MsTarget, {}},
      {&standard, 0, kDefaultTarget, 0, {}},
      {&standard, 16, 0, 0, {}},
  };
  std::erase_if(cases, [&](const Case& c) {
    if (!only.empty() && only != (c.plan == &standard ? "default" : "extended")) return true;
    return adapter_latency && c.latency_ms != *adapter_latency;
  });
  if (cases.empty() && adapter_latency) {
    // A latency outside the standard set: both plans at that latency, against their own bounds.
    if (only != "default") cases.push_back({&extended, *adapter_latency, 0, 0, {}});
    if (only != "extended") cases.push_back({&standard, *adapter_latency, 0, 0, {}});
  }
  bool all_ok = true;
  for (Case& c : cases) {
    c.measured = Measure(*c.plan, sim_program, speed, c.latency_ms);
    all_ok = all_ok && c.measured.ok;
  }
  // The zero-latency bound of each plan: from its own run at 0 ms, or from a virtual-time run.
  const auto zero_bound = [&](const Plan* plan) -> double {
    for (const Case& c : cases) {
      if (c.plan == plan && c.latency_ms == 0 && c.measured.ok) return c.measured.lower_bound;
    }
    zq::sim::Board board{zq::sim::BoardOptions{}};
    board.PowerOnBootMode();
    Stamps stamps;
    const auto now = [&board] { return board.StatesToMilliseconds(board.Now()) / 1000.0; };
    const std::optional<double> seconds = TimedRun(
        *plan, [&board] { return zq::sim::MakeSimulatedLine(board); }, now, stamps);
    return seconds ? *seconds : 0;
  };

  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  const double wall = WallNow() - wall0;
  std::printf("== figures\n");
  std::printf("wall time %.1f s; CPU time: benchmark %.1f s (%.0f%% of one CPU), simulators %.1f s (%.0f%%)\n", wall,
              cpu, 100.0 * cpu / wall, ChildrenCpuSeconds(), 100.0 * ChildrenCpuSeconds() / wall);
  std::printf("load average before: %s, after: %s\n", load_before.c_str(), LoadAverage().c_str());
  if (!all_ok) return 1;
  std::printf(
      "| run | adapter latency | elapsed | own bound | / own bound | zero-latency bound | / zero-latency bound |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  bool targets_met = true;
  for (const Case& c : cases) {
    const double zero = zero_bound(c.plan);
    const double own_ratio = c.measured.elapsed / c.measured.lower_bound;
    const double zero_ratio = zero > 0 ? c.measured.elapsed / zero : 0;
    std::string target;
    if (c.own_target > 0) {
      target = " (target: at most " + LatencyText(c.own_target) + " x own bound)";
      targets_met = targets_met && own_ratio <= c.own_target;
    }
    if (c.zero_latency_target > 0) {
      target = " (target: at most " + LatencyText(c.zero_latency_target) + " x zero-latency bound)";
      targets_met = targets_met && zero_ratio <= c.zero_latency_target;
    }
    std::printf("| %s | %s ms | %.3f s | %.3f s | %.4f | %.3f s | %.4f |%s\n", c.plan->name,
                LatencyText(c.latency_ms).c_str(), c.measured.elapsed, c.measured.lower_bound, own_ratio, zero,
                zero_ratio, target.c_str());
  }
  const auto elapsed_of = [&](const Plan* plan) -> double {
    for (const Case& c : cases) {
      if (c.plan == plan && c.latency_ms == 0) return c.measured.elapsed;
    }
    return 0;
  };
  if (elapsed_of(&standard) > 0 && elapsed_of(&extended) > 0) {
    const double speed_up = elapsed_of(&standard) / elapsed_of(&extended);
    std::printf("speed-up default / extended at 0 ms: %.2f (target: at least %.0f)\n", speed_up, kSpeedUpTarget);
    targets_met = targets_met && speed_up >= kSpeedUpTarget;
  }
  std::printf("targets: %s\n", targets_met ? "met" : "NOT met");
  return 0;
}
