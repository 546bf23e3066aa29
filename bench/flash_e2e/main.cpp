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
// Usage: zq5826-bench-flash-e2e [--sim PATH] [--speed N]   (N: the simulator's pacing, default 1)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "link/loader.h"
#include "link/phases.h"
#include "link/tests/fake_line.h"
#include "link/tests/sim_process.h"
#include "sim/chip/board.h"
#include "sim/chip/sim_line.h"

namespace {

using zq::link::PortHandle;
using zq::link::testing::RecordingLine;
using zq::link::testing::RecordingUi;
using zq::link::testing::Trace;

constexpr double kBitRate = 9600.0;
constexpr double kBitsPerByte = 10.0;  // start bit, 8 data bits, stop bit

// Forwards to the native line and adds up the wall time spent inside its calls: waiting for answers
// (Receive) and handing bytes to the driver (Send). What is left of the elapsed time is the host's
// own work between the calls.
class TimedLine : public zq::link::SerialLine {
 public:
  using Clock = std::chrono::steady_clock;
  TimedLine(std::unique_ptr<zq::link::SerialLine> inner, Clock::duration& in_send, Clock::duration& in_receive)
      : inner_(std::move(inner)), in_send_(in_send), in_receive_(in_receive) {}
  void Setup() override { inner_->Setup(); }
  void Send(const std::uint8_t* bytes, std::size_t n) override {
    const auto t = Clock::now();
    inner_->Send(bytes, n);
    in_send_ += Clock::now() - t;
  }
  std::optional<std::uint8_t> Receive() override {
    const auto t = Clock::now();
    const auto b = inner_->Receive();
    in_receive_ += Clock::now() - t;
    return b;
  }

 private:
  std::unique_ptr<zq::link::SerialLine> inner_;
  Clock::duration& in_send_;
  Clock::duration& in_receive_;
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

// The three phases on an open port; true when all succeeded (the port is then closed here).
bool RunPhases(PortHandle port, RecordingUi& ui) {
  zq::link::SetupPort(port);
  if (zq::link::BootHandshake(port, ui) < 0) return false;
  if (zq::link::SendLoader(port, ui) < 0) return false;
  if (zq::link::SendContents(port, static_cast<std::int32_t>(zq::image::kImageSize), ui) < 0) return false;
  zq::link::ClosePort(port);
  return true;
}

void PrintErrors(const Trace& trace) {
  for (const auto& e : trace.Errors()) std::fprintf(stderr, "error: %s\n", e.c_str());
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
  Trace ref_trace;
  RecordingUi ref_ui(ref_trace);
  const zq::sim::States start = board.Now();
  PortHandle ref_port = zq::link::OpenPort("COM1", [&](const std::string& name) {
    return std::make_unique<RecordingLine>(ref_trace, zq::sim::SimulatedPortOpener(board)(name));
  });
  if (!RunPhases(ref_port, ref_ui)) {
    PrintErrors(ref_trace);
    std::fprintf(stderr, "the reference run on the in-process board failed\n");
    return 1;
  }
  const double ref_seconds = board.StatesToMilliseconds(board.Now() - start) / 1000.0;
  const std::size_t bytes_out = ref_trace.sent.size();
  const std::size_t bytes_in = static_cast<std::size_t>(ref_trace.Count("recv"));
  const double wire_seconds = static_cast<double>(bytes_out + bytes_in) * kBitsPerByte / kBitRate;
  const double target_seconds = ref_seconds - wire_seconds;
  const double lower_bound = wire_seconds + target_seconds;

  // The measured run: the native backend on the virtual board's pseudo-terminal, paced to wall time.
  std::vector<std::string> options;
  if (!speed.empty()) options = {"--speed", speed};
  zq::link::testing::SimProcess sim(sim_program, options);
  const std::string path = sim.WaitForPort();
  if (path.empty()) {
    std::fprintf(stderr, "zq5826-sim did not start:\n%s\n", sim.Log().c_str());
    return 1;
  }
  Trace trace;
  RecordingUi ui(trace);
  const auto t0 = std::chrono::steady_clock::now();
  TimedLine::Clock::duration in_send{};
  TimedLine::Clock::duration in_receive{};
  PortHandle port = zq::link::OpenPort(path, [&](const std::string& name) -> std::unique_ptr<zq::link::SerialLine> {
    auto native = zq::link::OpenNativePort(name);
    if (!native) return nullptr;
    return std::make_unique<TimedLine>(std::move(native), in_send, in_receive);
  });
  if (port == zq::link::kInvalidPort) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  if (!RunPhases(port, ui)) {
    PrintErrors(trace);
    std::fprintf(stderr, "%s\n", sim.Log().c_str());
    return 1;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  sim.Stop();
  const std::vector<std::uint8_t> flash = sim.Dump();
  const auto& image = zq::image::ImageBuffer();
  const bool equal = flash.size() == image.size() && std::equal(flash.begin(), flash.end(), image.begin());

  std::printf("bytes on the wire: %zu to the board, %zu back\n", bytes_out, bytes_in);
  std::printf("lower bound: %.3f s (wire %.3f s + target %.3f s)\n", lower_bound, wire_seconds, target_seconds);
  const double send_s = std::chrono::duration<double>(in_send).count();
  const double receive_s = std::chrono::duration<double>(in_receive).count();
  std::printf("elapsed: %.3f s\n", elapsed);
  std::printf("  waiting for answers: %.3f s (%.3f s more than the lower bound: the board's side)\n", receive_s,
              receive_s - lower_bound);
  std::printf("  handing bytes to the driver: %.3f s\n", send_s);
  std::printf("  host's own work between calls: %.3f s\n", elapsed - receive_s - send_s);
  std::printf("  per exchange beyond the lower bound: %.3f ms over %zu answers\n",
              (elapsed - lower_bound) * 1000.0 / static_cast<double>(bytes_in), bytes_in);
  std::printf("flash equals image: %s\n", equal ? "yes" : "NO");
  std::printf("ratio elapsed / lower bound: %.4f (target: at most 1.02)\n", elapsed / lower_bound);
  return equal ? 0 : 1;
}
