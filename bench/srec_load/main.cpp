// zq5826-bench-srec-load: times our S-record load against srec_cat on the same files, in one run.
//
// Two files are generated in a temporary folder:
//   (a) a 128 KiB image as S3 records of 32 data bytes (with header and termination records);
//   (b) a 64 MiB file of S2 records of 32 data bytes whose addresses run over the flash again and
//       again in steps of 16, so that every record overlaps two others and later records win.
// Each is loaded with LoadSRecordFile and converted by
//   srec_cat -contradictory-bytes=ignore -redundant-bytes=ignore -disable-sequence-warnings FILE
//            -o out.bin -binary
// (the options keep srec_cat from stopping, or printing a warning per byte, on the overlaps of (b);
// it then also lets the later record win). Both images are compared, the best wall time of several
// runs of each is taken, and the ratio srec_cat / ours is printed. Exit status 1 when a ratio is
// below the target of 3 or the images differ.
//
// Usage: zq5826-bench-srec-load [--runs N] [--keep] [--dir FOLDER]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "image/srecord_load.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kTargetRatio = 3.0;
constexpr std::size_t kRecordBytes = 32;
constexpr std::uint64_t kBigFileBytes = 64ull << 20;

// Appends one record: type, address of `address_bytes` bytes, data and the correct checksum, then LF.
void AppendRecord(std::string& out, char type, std::uint32_t address, int address_bytes, const std::uint8_t* data,
                  std::size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto put_byte = [&](unsigned value, unsigned& sum) {
    out.push_back(kHex[(value >> 4) & 0xF]);
    out.push_back(kHex[value & 0xF]);
    sum += value;
  };
  unsigned sum = 0;
  out.push_back('S');
  out.push_back(type);
  put_byte(static_cast<unsigned>(address_bytes + size + 1), sum);
  for (int shift = (address_bytes - 1) * 8; shift >= 0; shift -= 8) {
    put_byte((address >> shift) & 0xFF, sum);
  }
  for (std::size_t i = 0; i < size; ++i) {
    put_byte(data[i], sum);
  }
  unsigned ignored = 0;
  put_byte(~sum & 0xFF, ignored);
  out.push_back('\n');
}

// A small fast generator, so that the data are not a pattern that compresses into a shortcut.
std::uint32_t NextRandom(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

bool WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

bool MakeS3Image(const fs::path& path) {
  std::string text;
  const std::uint8_t header[] = {'b', 'e', 'n', 'c', 'h'};
  AppendRecord(text, '0', 0, 2, header, sizeof header);
  std::uint32_t state = 0x12345678;
  std::uint8_t data[kRecordBytes];
  for (std::uint32_t address = 0; address < zq::image::kImageSize; address += kRecordBytes) {
    for (auto& byte : data) {
      byte = static_cast<std::uint8_t>(NextRandom(state));
    }
    AppendRecord(text, '3', address, 4, data, sizeof data);
  }
  AppendRecord(text, '7', 0, 4, nullptr, 0);
  return WriteFile(path, text);
}

bool MakeOverlappingS2File(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::string text;
  const std::uint8_t header[] = {'o', 'v', 'e', 'r', 'l', 'a', 'p'};
  AppendRecord(text, '0', 0, 2, header, sizeof header);
  std::uint32_t state = 0x9E3779B9;
  std::uint8_t data[kRecordBytes];
  std::uint64_t written = 0;
  const std::uint32_t span = zq::image::kImageSize - kRecordBytes / 2;  // addresses 0 .. 0x1FFE0
  for (std::uint64_t i = 0; written + text.size() < kBigFileBytes; ++i) {
    for (auto& byte : data) {
      byte = static_cast<std::uint8_t>(NextRandom(state));
    }
    AppendRecord(text, '2', static_cast<std::uint32_t>(i * (kRecordBytes / 2) % span), 3, data, sizeof data);
    if (text.size() > (1u << 20)) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      written += text.size();
      text.clear();
    }
  }
  AppendRecord(text, '8', 0, 3, nullptr, 0);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

// Runs srec_cat on `input`, writing `output`; its messages go to `log`. Returns the wall time in
// seconds, or nothing when it could not be started or failed.
std::optional<double> RunSrecCat(const fs::path& input, const fs::path& output, const fs::path& log) {
  std::vector<std::string> args = {"srec_cat",
                                   "-contradictory-bytes=ignore",
                                   "-redundant-bytes=ignore",
                                   "-disable-sequence-warnings",
                                   input.string(),
                                   "-o",
                                   output.string(),
                                   "-binary"};
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "srec_cat", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start srec_cat: %s\n", std::strerror(spawned));
    return std::nullopt;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "srec_cat failed on %s; its messages are in %s\n", input.c_str(), log.c_str());
    return std::nullopt;
  }
  return seconds;
}

struct CaseResult {
  bool ok = false;
  double ratio = 0;
};

CaseResult RunCase(const char* name, const fs::path& file, const fs::path& dir, int runs) {
  CaseResult result;
  const auto file_bytes = fs::file_size(file);

  double ours = 1e30;
  std::int32_t length = -1;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    length = zq::image::LoadSRecordFile(file.string(), [] {});
    ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (length < 0) {
    std::fprintf(stderr, "%s: our load failed\n", name);
    return result;
  }
  const zq::image::ImageArray image = zq::image::ImageBuffer();

  double theirs = 1e30;
  const fs::path out_bin = dir / (std::string(name) + ".srec_cat.bin");
  for (int run = 0; run < runs; ++run) {
    const auto seconds = RunSrecCat(file, out_bin, dir / "srec_cat.log");
    if (!seconds) {
      return result;
    }
    theirs = std::min(theirs, *seconds);
  }

  std::ifstream in(out_bin, std::ios::binary);
  const std::vector<char> reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool same = reference.size() == static_cast<std::size_t>(length) &&
                    std::equal(reference.begin(), reference.end(), image.begin(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });

  result.ratio = theirs / ours;
  result.ok = same && result.ratio >= kTargetRatio;
  std::printf("%-34s %9.1f MiB %10.3f ms %12.3f ms %8.1fx   %s\n", name, static_cast<double>(file_bytes) / (1 << 20),
              ours * 1e3, theirs * 1e3, result.ratio, same ? "same image" : "IMAGES DIFFER");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool keep = false;
  std::string dir_arg;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--dir" && i + 1 < argc) {
      dir_arg = argv[++i];
    } else {
      std::fprintf(stderr, "usage: zq5826-bench-srec-load [--runs N] [--keep] [--dir FOLDER]\n");
      return 2;
    }
  }

  fs::path dir;
  if (dir_arg.empty()) {
    std::string pattern = (fs::temp_directory_path() / "zq-bench-srec-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 2;
    }
    dir = pattern;
  } else {
    dir = dir_arg;
    fs::create_directories(dir);
  }

  const fs::path small = dir / "s3_128k.mot";
  const fs::path big = dir / "s2_overlap_64m.mot";
  if (!MakeS3Image(small) || !MakeOverlappingS2File(big)) {
    std::fprintf(stderr, "cannot write the test files in %s\n", dir.c_str());
    return 2;
  }

  std::printf("best of %d runs each; ratio = srec_cat time / our time (target >= %.0fx)\n", runs, kTargetRatio);
  std::printf("%-34s %13s %13s %15s %9s\n", "file", "size", "ours", "srec_cat", "ratio");
  const CaseResult a = RunCase("(a) 128 KiB as S3, 32-byte records", small, dir, runs);
  const CaseResult b = RunCase("(b) 64 MiB overlapping S2 records", big, dir, runs);

  if (!keep) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  } else {
    std::printf("files kept in %s\n", dir.c_str());
  }
  const bool met = a.ok && b.ok;
  std::printf("target: %s\n", met ? "met" : "NOT met");
  return met ? 0 : 1;
}
