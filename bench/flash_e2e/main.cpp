// Programs a full 128 KiB image through the native POSIX serial backend into the virtual board
// program (zq5826-sim), paced to wall time at 9600 bit/s, and compares the elapsed time with the
// lower bound of the run.
//
// The lower bound is what a host without any overhead of its own would take: every byte of the run
// on the wire (10 bits at 9600 bit/s, one exchange after the other, since each byte waits for its
// answer), plus the time the target itself spends between a byte it has received and the answer it
// sends (erase, start-up, programming and verifying each block). The target's time comes from the
// simulator: the same run in the same process in virtual time, whose duration minus its wire time
// is the target's share.
//
// Where the rest goes: the measured run splits its time into the host's own work, handing bytes to
// the driver and waiting for answers; each exchange's wait is compared with the same exchange of the
// virtual-time run, which shows how much later than due the answers came, and how that delay is
// spread (a steady delay per exchange or a few long stalls).
//
// Usage: zq5826-bench-flash-e2e [--sim PATH] [--speed N]   (N: the simulator's pacing, default 1)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/image_buffer.h"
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

constexpr double kBitRate = 9600.0;
constexpr double kBitsPerByte = 10.0;  // start bit, 8 data bits, stop bit

// What a run's line saw, in seconds of the run's own clock (wall time or virtual time).
struct Stamps {
  std::size_t bytes_out = 0;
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
  }
  std::optional<std::uint8_t> Receive() override {
    const double t = now_();
    const auto b = inner_->Receive();
    const double done = now_();
    stamps_.in_receive += done - t;
    stamps_.answered_at.push_back(done);
    return b;
  }
  bool SetBitRate(int rate) override { return inner_->SetBitRate(rate); }
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override {
    const double t = now_();
    const auto b = inner_->ReceiveWaiting(wait_ms);
    stamps_.in_receive += now_() - t;
    return b;
  }

 private:
  std::unique_ptr<SerialLine> inner_;
  std::function<double()> now_;
  Stamps& stamps_;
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

// Opens a port through `open` wrapped in a StampedLine, runs the three phases and closes the port.
// Returns the time the run took on `now`'s clock, or none when it failed (the messages are printed).
std::optional<double> TimedRun(const std::function<std::unique_ptr<SerialLine>()>& open,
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
  const bool ok = zq::link::BootHandshake(port, ui) > 0 && zq::link::SendLoader(port, ui) > 0 &&
                  zq::link::SendContents(port, static_cast<std::int32_t>(zq::image::kImageSize), ui) > 0;
  if (!ok) {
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

}  // namespace

int main(int argc, char** argv) {
  std::string sim_program = ZQ_SIM_PROGRAM;
  std::string speed;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sim") == 0 && i + 1 < argc) {
      sim_program = argv[++i];
    } else if (std::strcmp(argv[i], "--speed") == 0 && i + 1 < argc) {
      speed = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--sim PATH] [--speed N]\n", argv[0]);
      return 2;
    }
  }
  FillImage();

  // The reference: the same run against the simulated board in virtual time.
  zq::sim::Board board;
  board.PowerOnBootMode();
  Stamps ref;
  const auto virtual_now = [&board] { return board.StatesToMilliseconds(board.Now()) / 1000.0; };
  const std::optional<double> ref_seconds =
      TimedRun([&board] { return zq::sim::MakeSimulatedLine(board); }, virtual_now, ref);
  if (!ref_seconds) {
    std::fprintf(stderr, "the reference run on the in-process board failed\n");
    return 1;
  }
  const std::size_t answers = ref.answered_at.size();
  const double wire_seconds = static_cast<double>(ref.bytes_out + answers) * kBitsPerByte / kBitRate;
  const double target_seconds = *ref_seconds - wire_seconds;
  const double lower_bound = wire_seconds + target_seconds;

  // The measured run: the native backend on the virtual board's pseudo-terminal, paced to wall time.
  std::vector<std::string> options;
  if (!speed.empty()) options = {"--speed", speed};
  zq::sim::testing::SimChild sim(sim_program, options);
  const std::string path = sim.WaitForPort();
  if (path.empty()) {
    std::fprintf(stderr, "zq5826-sim did not start:\n%s\n", sim.Log().c_str());
    return 1;
  }
  Stamps real;
  const auto wall_now = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  const std::optional<double> elapsed = TimedRun([&path] { return zq::link::OpenNativePort(path); }, wall_now, real);
  if (!elapsed) {
    std::fprintf(stderr, "%s\n", sim.Log().c_str());
    return 1;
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

  std::printf("bytes on the wire: %zu to the board, %zu back\n", ref.bytes_out, answers);
  std::printf("lower bound: %.3f s (wire %.3f s + target %.3f s)\n", lower_bound, wire_seconds, target_seconds);
  std::printf("elapsed: %.3f s\n", *elapsed);
  std::printf("  waiting for answers: %.3f s\n", real.in_receive);
  std::printf("  handing bytes to the driver: %.3f s\n", real.in_send);
  std::printf("  host's own work between calls: %.3f s\n", *elapsed - real.in_receive - real.in_send);
  std::printf("  beyond the lower bound: %.3f s, %.3f ms per exchange\n", *elapsed - lower_bound,
              (*elapsed - lower_bound) * 1000.0 / static_cast<double>(answers));
  std::printf("  answer later than due, per exchange: median %.3f ms, 90%% %.3f ms, 99%% %.3f ms, max %.3f ms\n",
              Percentile(late, 0.5), Percentile(late, 0.9), Percentile(late, 0.99), Percentile(late, 1.0));
  std::printf("flash equals image: %s\n", equal ? "yes" : "NO");
  std::printf("ratio elapsed / lower bound: %.4f (target: at most 1.02)\n", *elapsed / lower_bound);
  return equal ? 0 : 1;
}
