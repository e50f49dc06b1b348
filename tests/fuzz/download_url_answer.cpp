// The answer that gives a package's download address: the address is the answer's "data"
// string (the last "data" of the text), nothing else.

#include "catalogue/download_url.h"
#include "server/json_walk.h"
#include "tests/fuzz/json_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  std::string read;  // as GetDownloadUrl starts
  bool called = false;
  std::optional<Json::Value> root;
  ServerOutcome outcome = fuzz::AnswerOf(
      data, size, kGetDownloadUrlEndpoint,
      [&](json::Value& value) {
        called = true;
        read = value.String();
      },
      &root);
  const Answer* answer = AsAnswer(outcome);
  std::string url = ReadDownloadUrl(outcome, read);
  if (!answer || answer->status != 0) {
    FUZZ_CHECK(url.empty());
    return 0;
  }
  FUZZ_CHECK(url == fuzz::StringOf(fuzz::MemberOf(*root, "data")));
  FUZZ_CHECK(called == root->isMember("data"));
  return 0;
}
