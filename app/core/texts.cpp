/*
 * Builds the percentage texts and the list of texts that label sizing measures.
 */
#include "app/core/texts.h"

namespace zq::app::texts {

std::string ContentsProgress(int percent) {
  return kContentsProgressHead + std::to_string(percent) + kContentsProgressTail;
}

std::vector<std::string> FixedProgressTexts() {
  std::vector<std::string> all = {kSendingLoader, kSendingContents, kVerifyingContents};
  // Steps of ten give eleven texts, fourteen with the three above.
  for (int percent = 0; percent <= 100; percent += 10) all.push_back(ContentsProgress(percent));
  return all;
}

}  // namespace zq::app::texts
