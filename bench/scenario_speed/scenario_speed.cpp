// Speed of scenarios: the wall time of each C example's scenario (examples/*/*.yaml) on a fresh
// virtual board, unpaced, the best of several runs, with the simulated time it covers. The target:
// well under a second each (a quarter of a second), so that a CI job can run many.
//
// Usage: zq_bench_scenario_speed [runs per scenario, default 5]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/flash.h"
#include "sim/scenario/runner.h"
#include "sim/scenario/scenario_file.h"

namespace {

constexpr double kTargetSeconds = 0.25;

struct Example {
  const char* program;   // its folder and the name of its image
  const char* scenario;  // in its folder
};
constexpr Example kExamples[] = {{"c_blink", "blink.yaml"}, {"c_echo", "echo.yaml"}, {"c_irq_echo", "irq_echo.yaml"}};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  bool met = true;
  for (const Example& e : kExamples) {
    const std::string image_path = std::string(ZQ_EXAMPLES_BUILD) + "/" + e.program + "/" + e.program + ".bin";
    const std::string scenario_path = std::string(ZQ_EXAMPLES_SOURCE) + "/" + e.program + "/" + e.scenario;
    std::ifstream in(image_path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const zq::sim::scenario::LoadResult loaded = zq::sim::scenario::LoadScenarioFile(scenario_path, 16e6);
    if (image.empty() || !loaded.scenario) {
      std::printf("%-12s cannot be run: %s\n", e.program, image.empty() ? image_path.c_str() : loaded.error.c_str());
      met = false;
      continue;
    }
    double best = 1e9;
    double best_run = 1e9;  // the scenario alone, without making the board
    double simulated = 0;
    bool passed = true;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      zq::sim::Board board;
      std::copy(image.begin(), image.end(), board.flash().MutableContents());
      board.PowerOnUserMode();
      const auto t1 = std::chrono::steady_clock::now();
      const zq::sim::scenario::RunResult result = zq::sim::scenario::Run(board, *loaded.scenario);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      best = std::min(best, seconds);
      best_run = std::min(best_run, std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count());
      simulated = result.Seconds(result.end);
      passed &= result.outcome == zq::sim::scenario::Outcome::kPassed;
    }
    const bool ok = passed && best < kTargetSeconds;
    met &= ok;
    std::printf(
        "%-12s %-14s %2zu steps, %6.3f s simulated in %7.4f s wall with the board made, %7.4f s the steps alone "
        "(%6.1fx real time)  target < %.2f s: %s\n",
        e.program, e.scenario, loaded.scenario->steps.size(), simulated, best, best_run, simulated / best_run,
        kTargetSeconds,
        !passed ? "the scenario FAILED"
        : ok    ? "met"
                : "NOT met");
  }
  return met ? 0 : 1;
}
