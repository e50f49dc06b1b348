// The answer that gives a package's download address.

#include "catalogue/download_url.h"
#include "tests/fuzz/json_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  ServerOutcome outcome = fuzz::AnswerOf(data, size, kGetDownloadUrlEndpoint);
  const Answer* answer = AsAnswer(outcome);
  std::string url = ReadDownloadUrl(outcome);
  if (!answer || answer->status != 0) FUZZ_CHECK(url.empty());
  if (!url.empty()) FUZZ_CHECK(url == json::ReadString(answer->root, "data"));
  return 0;
}
