// A long answer: the input is the rest of a car kind list answer whose first member is a
// string of 1 MiB, as a large catalogue's answer is long. The answer is read as the search
// reads it, and the same rest after a short such member: both give the same outcome and the same
// records (a fault is a fault whatever the length), which the independent reading confirms.

#include "catalogue/kest_car.h"
#include "tests/fuzz/json_answer.h"

namespace {

struct Read {
  bool answer = false;
  int status = 0;
  std::vector<kest::CKestCar> cars;
};

Read ReadAs(const std::string& text) {
  using namespace kest;
  Read read;
  ServerOutcome outcome = ReadAnswer(text, kListInfoEndpoint.path, [&read](json::Value& value) {
    read.cars = ReadCarKinds(value, "EN");
  });
  FUZZ_CHECK(AnswerArrived(outcome));
  if (const Answer* answer = AsAnswer(outcome)) {
    read.answer = true;
    read.status = answer->status;
  } else {
    read.cars.clear();
  }
  return read;
}

bool SameRecords(const std::vector<kest::CKestCar>& a, const std::vector<kest::CKestCar>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].carKindName != b[i].carKindName || a[i].path != b[i].path ||
        a[i].serverVersions.size() != b[i].serverVersions.size()) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  static const std::string head = R"({"pad": ")" + std::string(1 << 20, 'p') + R"(", )";
  const std::string rest(fuzz::AsText(data, size));
  const std::string text = head + rest;
  const Read long_read = ReadAs(text);
  const Read short_read = ReadAs(R"({"pad": "p", )" + rest);
  FUZZ_CHECK(long_read.answer == short_read.answer);
  FUZZ_CHECK(long_read.status == short_read.status);
  FUZZ_CHECK(SameRecords(long_read.cars, short_read.cars));
  if (!long_read.answer) return 0;

  std::optional<Json::Value> root = fuzz::IndependentReading(text);
  FUZZ_CHECK(root && root->isObject());
  FUZZ_CHECK(fuzz::IntOf(fuzz::MemberOf(*root, "code")) == long_read.status);
  const Json::Value& list = fuzz::MemberOf(*root, "data");
  FUZZ_CHECK(long_read.cars.size() == (list.isArray() ? list.size() : 0u));
  for (size_t i = 0; i < long_read.cars.size(); ++i) {
    const Json::Value& element = list[static_cast<Json::ArrayIndex>(i)];
    FUZZ_CHECK(long_read.cars[i].carKindName ==
               fuzz::StringOf(fuzz::MemberOf(element, "carKindName")));
    FUZZ_CHECK(long_read.cars[i].path == fuzz::StringOf(fuzz::MemberOf(element, "path")));
  }
  return 0;
}
