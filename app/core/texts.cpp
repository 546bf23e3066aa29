#include "app/core/texts.h"

#include "link/messages.h"

namespace zq::app::texts {

std::vector<std::string> FixedProgressTexts() {
  std::vector<std::string> all = {kSendingLoader, kSendingContents};
  for (int percent = 0; percent <= 100; percent += 10) all.push_back(link::text::Progress(percent));
  return all;
}

}  // namespace zq::app::texts
