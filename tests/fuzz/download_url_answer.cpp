// The answer that gives a package's download address: the address is the answer's "data"
// string (the last "data" of the text), nothing else.

#include "catalogue/download_url.h"
#include "tests/fuzz/json_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  std::string read = "not read";
  std::optional<Json::Value> root;
  ServerOutcome outcome = fuzz::AnswerOf(
      data, size, kGetDownloadUrlEndpoint, [&read](json::Value& value) { read = value.String(); },
      &root);
  const Answer* answer = AsAnswer(outcome);
  std::string url = ReadDownloadUrl(outcome, read);
  if (!answer || answer->status != 0) {
    FUZZ_CHECK(url.empty());
    return 0;
  }
  FUZZ_CHECK(url == fuzz::StringOf(fuzz::MemberOf(*root, "data")));
  if (!root->isMember("data")) FUZZ_CHECK(read == "not read");  // the reader was not called
  return 0;
}
