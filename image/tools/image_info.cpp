// zq5826-image-info FILE...: loads each file as the flash writer would (the format table's rules on
// the absolute path: ".hex"/".ihx" at the end: Intel HEX; ".BIN" in the upper-cased path: raw binary;
// otherwise S-records) and prints its image length and send length.
// Exit status: 0 when every file loaded, 1 when one failed, 2 on wrong usage.

#include <cstdio>
#include <string>

#include "image/image_buffer.h"
#include "image/image_load.h"

namespace {

// Writes the load's one error box to standard error.
class StderrErrorBox : public zq::image::ErrorBox {
 public:
  explicit StderrErrorBox(const std::string& path) : path_(path) {}
  void ShowError(const std::string& text) override { std::fprintf(stderr, "%s: %s\n", path_.c_str(), text.c_str()); }

 private:
  const std::string& path_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: zq5826-image-info FILE...\n"
                 "Loads each file into the 128 KiB flash image (\".hex\" or \".ihx\" at the end: Intel\n"
                 "HEX; \".bin\" in the name: raw binary; otherwise Motorola S-records) and prints its\n"
                 "image length and send length.\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    StderrErrorBox box(path);
    const std::int32_t length =
        zq::image::LoadImageFile(path, zq::image::ImageFormat::kAuto, box, zq::image::LoadOptions{}).length;
    if (length < 0) {
      std::fprintf(stderr, "%s: cannot load the file (missing, in use, too big or not valid)\n", path.c_str());
      status = 1;
      continue;
    }
    std::printf("%s: image length %d, send length %d\n", path.c_str(), static_cast<int>(length),
                static_cast<int>(zq::image::SendLength(length)));
  }
  return status;
}
