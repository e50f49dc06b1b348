/*
 * Asks for the car kind list with the session's token, serial and region and the chosen language,
 * then sorts the outcome. An answer with status 0 goes on to ListKinds, any other answer is a
 * refusal, and a missing answer is told apart by its reason. ListKinds scans the card for each
 * kind's versions while holding CardListingScope, and reports only kinds with two versions or
 * more.
 */
#include "versions/version_list_thread.h"

#include "catalogue/card_layout.h"
#include "catalogue/card_path.h"
#include "catalogue/kest_car.h"
#include "platform/text.h"
#include "settings/language_table.h"

namespace kest {

ListingOutcome VersionListThread::Run() {
  const JobSession& session = inputs_.session;
  const std::string query =
      Format("token=%s&sns=%s&langId=%s&region=%d", session.token.c_str(),
             session.serial.c_str(), inputs_.languageId.c_str(), session.region);

  Report(job_, [&] { reporter_.WorkStarted(); });
  Report(job_, [&] { reporter_.Progress(0); });
  Report(job_, [&] { reporter_.StatusText(GetLangString("seachinglocalversion")); });
  Report(job_, [&] { reporter_.Progress(5); });

  std::vector<CKestCar> cars;
  auto read = [&](json::Value& data) { cars = ReadCarKinds(data, inputs_.languageCode); };
  const ServerOutcome outcome =
      exchange_ ? exchange_(query, read)
                : ServerGet(inputs_.server, kListInfoEndpoint, query, &job_, read);
  // Only status 0 counts as a list, even an empty one, which ListKinds then ends as kNothingOlder.
  if (const Answer* answer = AsAnswer(outcome); answer && answer->status == 0) {
    return ListKinds(cars);
  }

  request_failure_ = DescribeFailure(kListInfoEndpoint, outcome);
  // FillGrid comes before each failure's own reports, so the grid is refreshed however the request
  // failed.
  Report(job_, [&] { reporter_.FillGrid(); });
  if (const Answer* answer = AsAnswer(outcome)) {
    refusal_code_ = answer->status;
    Report(job_, [&] { reporter_.WorkFinished(); });
    Report(job_, [&] { reporter_.Progress(100); });
    return ListingOutcome::kRefused;
  }
  // At this point the outcome holds no Answer, so it is the NoAnswer alternative.
  switch (std::get<NoAnswer>(outcome).reason) {
    case NoAnswerReason::AnswerUnreadable:
      Report(job_, [&] { reporter_.StatusText("Content error:2"); });
      Report(job_, [&] { reporter_.WorkFinished(); });
      Report(job_, [&] { reporter_.Progress(100); });
      return ListingOutcome::kAnswerUnreadable;
    case NoAnswerReason::NotJson:
      Report(job_, [&] { reporter_.StatusText(GetLangString("expressxmlerror")); });
      Report(job_, [&] { reporter_.WorkFinished(); });
      // Only this case also reports WorkerEnded.
      Report(job_, [&] { reporter_.WorkerEnded(); });
      Report(job_, [&] { reporter_.Progress(100); });
      return ListingOutcome::kNotJson;
    // A failed transport leaves the switch and ends as kNoConnection.
    case NoAnswerReason::TransportFailed:
      break;
  }
  Report(job_, [&] { reporter_.WorkFinished(); });
  Report(job_, [&] { reporter_.Progress(100); });
  return ListingOutcome::kNoConnection;
}

ListingOutcome VersionListThread::ListKinds(std::vector<CKestCar>& cars) {
  Report(job_, [&] { reporter_.Progress(18); });
  bool found = false;
  {
    CardListingScope listing;  // nothing writes to the card while the records are built
    const int n = static_cast<int>(cars.size());
    for (int i = 0; i < n; ++i) {
      CKestCar& car = cars[static_cast<size_t>(i)];
      ScanLocalVersions(car, inputs_.cardFolder);
      // Kinds with fewer than two versions are skipped, but their index still counts toward
      // progress.
      if (car.localVersions.size() < 2) continue;
      Report(job_, [&] { reporter_.CarFound(car); });
      Report(job_, [&] {
        reporter_.StatusText(
            Format("%s:%s", GetLangString("processing").c_str(), car.carKindName.c_str()));
      });
      // n is at least 1 inside the loop. With n = 10 and i = 4 the value is 18 + 320 / 10 = 50,
      // and values stay below 98 until the final 100.
      Report(job_, [&] { reporter_.Progress(18 + i * 80 / n); });
      found = true;
    }
  }
  Report(job_, [&] { reporter_.FillGrid(); });
  Report(job_, [&] { reporter_.StatusText(GetLangString("beready")); });
  Report(job_, [&] { reporter_.Progress(100); });
  Report(job_, [&] { reporter_.WorkFinished(); });
  // The message follows WorkFinished and appears only when no kind was found.
  if (found) return ListingOutcome::kListed;
  Report(job_, [&] { reporter_.ShowMessage(GetLangString("notfindolder")); });
  return ListingOutcome::kNothingOlder;
}

}  // namespace kest
