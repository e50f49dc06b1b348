#include "tests/versions/versions_test_env.h"

#include "card/card_folder.h"
#include "platform/text.h"

namespace kest::test {

// The record is kept as well as the event, so a test can build rows or a deletion from it.
void VersionRecorder::CarFound(const CKestCar& car) {
  events.push_back("car:" + car.carKindName);
  cars.push_back(car);
}

void VersionRecorder::RowStateChanged(int row, DeleteState state) {
  events.push_back(Format("row:%d:%d", row, static_cast<int>(state)));
  // The hook runs after the event is recorded, so a test acting on a row sees that row's event
  // already in events.
  if (on_state) on_state(row, state);
}

void VersionRecorder::RowsDone(int index, int rows) {
  events.push_back(Format("done:%d/%d", index, rows));
}

void VersionsTest::SetUp() {
  // If the base set-up fails, the catalogue is never written and the server never started.
  ASSERT_NO_FATAL_FAILURE(EngineTest::SetUp());
  WriteFile(catalogue_ / "catalogue.json", R"({
    "languages": [{"langID": "1", "name": "EN", "langname": "English"},
                  {"langID": "2", "name": "DE", "langname": "Deutsch"}],
    "members": [{"account": "workshop1", "password": "secret01", "memberID": 1001,
                 "identity": 1, "sns": ["KS0100001"]}],
    "carKinds": [
      {"langID": "1", "carKindName": "Audi", "path": "AUDI", "versions": []},
      {"langID": "1", "carKindName": "BMW", "path": "BMW", "versions": []},
      {"langID": "1", "carKindName": "Honda", "path": "ASIA/HONDA", "versions": []},
      {"langID": "1", "carKindName": "Citroën", "path": "CITROEN", "versions": []}
    ]
  })");
  // The catalogue has to be on disk before the server starts and the session logs in.
  StartServerAndLogIn(card_.path());
}

void VersionsTest::MakeVersion(const std::string& relative) {
  WriteFile(card_ / (relative + "/data.en"), "data");
}

// A record with an empty languageCode is refused by the deletion, so tests clear it to get a
// refusal.
CKestCar VersionsTest::Record(const std::string& name, const std::string& path) {
  CKestCar car;
  car.languageCode = "EN";
  car.carKindName = name;
  car.path = path;
  return car;
}

ListingInputs VersionsTest::Listing(const std::string& id, const std::string& code) {
  // Passing job_ lets a test's job_.Stop() reach the running listing or deletion.
  return ListingInputs{job_, Session(), CardFolder(), Server(), id, code};
}

DeleteInputs VersionsTest::Deletion() { return DeleteInputs{job_, CardFolder()}; }

}  // namespace kest::test
