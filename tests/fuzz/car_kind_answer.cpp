// The car kind list, each element made into a record and looked up on a card as the update
// search and the version listing do. The card holds some versions, and a folder beside it
// holds one more: whatever path or label the server sends, nothing outside the card's CarDB
// folder is ever found.

#include <sys/stat.h>

#include "catalogue/card_layout.h"
#include "catalogue/card_path.h"
#include "catalogue/kest_car.h"
#include "platform/text.h"
#include "tests/fuzz/json_answer.h"
#include "tests/fuzz/version_checks.h"

namespace {

struct Card {
  std::string root;
  std::string outside;
};

// <scratch>/card/CarDB/{AUDI/{V10.15/data.EN, v10.2}, Vw/Golf/V1.0}, <scratch>/outside/V99.
const Card& TheCard() {
  static const Card card = [] {
    const std::string& scratch = kest::fuzz::ScratchFolder();
    Card made{scratch + "/card", scratch + "/outside"};
    for (const char* folder : {"/card", "/card/CarDB", "/card/CarDB/AUDI",
                               "/card/CarDB/AUDI/V10.15", "/card/CarDB/AUDI/v10.2",
                               "/card/CarDB/Vw", "/card/CarDB/Vw/Golf",
                               "/card/CarDB/Vw/Golf/V1.0", "/outside", "/outside/V99"}) {
      ::mkdir((scratch + folder).c_str(), 0700);
    }
    kest::fuzz::WriteWholeFile(scratch + "/card/CarDB/AUDI/V10.15/data.EN", "x");
    return made;
  }();
  return card;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kest;
  const Card& card = TheCard();
  std::vector<CKestCar> cars;
  std::optional<Json::Value> root;
  ServerOutcome outcome = fuzz::AnswerOf(
      data, size, kListInfoEndpoint,
      [&cars](json::Value& value) { cars = ReadCarKinds(value, "EN"); }, &root);
  const Answer* answer = AsAnswer(outcome);
  if (!answer || answer->status != 0) return 0;
  // One record per element, each with the element's name, path and count of versions.
  const Json::Value& list = fuzz::MemberOf(*root, "data");
  FUZZ_CHECK(cars.size() == (list.isArray() ? list.size() : 0u));
  for (size_t i = 0; i < cars.size(); ++i) {
    const Json::Value& element = list[static_cast<Json::ArrayIndex>(i)];
    FUZZ_CHECK(cars[i].carKindName == fuzz::StringOf(fuzz::MemberOf(element, "carKindName")));
    FUZZ_CHECK(cars[i].path == fuzz::StringOf(fuzz::MemberOf(element, "path")));
    FUZZ_CHECK(cars[i].languageCode == "EN");
    const Json::Value& files = fuzz::MemberOf(element, "carKindFiles");
    FUZZ_CHECK(cars[i].serverVersions.size() == (files.isArray() ? files.size() : 0u));
  }

  CardListingScope listing;
  const std::string card_db = card.root + "/CarDB/";
  for (CKestCar& car : cars) {
    fuzz::CheckVersionList(car.serverVersions);
    FUZZ_CHECK(car.NeedsUpdate() == !car.serverVersions.empty());

    ScanLocalVersions(car, card.root);
    fuzz::CheckVersionList(car.localVersions);
    for (const CKestVer& local : car.localVersions) FUZZ_CHECK(local.version != "V99");
    if (std::optional<std::string> folder = FindCarKindFolder(card.root, car.path)) {
      FUZZ_CHECK(StartsWith(*folder, card_db));
    }
    for (const CKestVer& version : car.serverVersions) {
      std::optional<std::string> found = FindVersionFolder(card.root, car.path, version.version);
      if (found) FUZZ_CHECK(StartsWith(*found, card_db) && !Contains(*found, "/../"));
      bool installed = car.IsVersionInstalled(CardContext{card.root, "EN"}, version.version);
      // Only AUDI's V10.15 holds data.EN.
      if (installed) FUZZ_CHECK(EqualsIgnoreCase(version.version, "V10.15"));
    }
  }
  return 0;
}
