/*
 * Deletes the ticked versions under the card's write lock and turns the versions that failed into
 * the status text. The constructor fixes which rows are ticked. Run reads each row's chosen
 * version only when it reaches that row, measures the version's room before and after
 * DeleteCarVersion, and records failures in row order. Refused or not, Run always ends with
 * RowsDone(n, n), WorkerEnded and WorkFinished.
 */
#include "versions/version_delete_thread.h"

#include "card/card_lock.h"
#include "install/whole_copy.h"
#include "platform/text.h"
#include "settings/language_table.h"
#include "versions/version_folder.h"

namespace kest {

std::string DeletionEndText(const std::vector<FailedVersion>& failed) {
  if (failed.empty()) return GetLangString("delcomplete");
  std::string names;
  for (const FailedVersion& version : failed) {
    // The first name gets no separator: failures {Citroën, V7.10} and {Audi, V5.10} give "Citroën
    // V7.10, Audi V5.10".
    names += (names.empty() ? "" : ", ") + version.name + " " + version.version;
  }
  return GetLangString("delfail") + ": " + names;
}

std::string DeletionSummary(const std::vector<FailedVersion>& failed, const std::string& freed,
                            const std::string& freeNow) {
  // The names that end a failure's text stand apart from the sizes.
  return DeletionEndText(failed) + (failed.empty() ? ": " : " \u2014 ") +
         FillIn(GetLangString("delfreed"), {freed, freeNow});
}

VersionDeleteThread::VersionDeleteThread(std::vector<CKestCar> cars, VersionRows& rows,
                                         DeleteReporter& reporter, DeleteInputs inputs)
    : cars_(std::move(cars)),
      rows_(rows),
      reporter_(reporter),
      inputs_(std::move(inputs)),
      job_(inputs_.control) {
  for (size_t i = 0; i < cars_.size(); ++i) {
    // Row i + 1 stands for record i. The ticks are read once here, so ticking a box after the
    // start changes nothing.
    selected_.push_back(rows_.IsTicked(static_cast<int>(i) + 1));
  }
}

void VersionDeleteThread::Run() {
  const int n = static_cast<int>(cars_.size());
  // The write lock only: a run that waits for room lets it go so that a deletion can make it.
  CardLock lock(inputs_.cardFolder, CardLockKind::kWrite);
  if (!lock.held()) {
    refusal_ = lock.busy() ? GetLangString("cardinuse")
                           : GetLangString("cardnotlocked") + " (" + lock.problem() + ")";
    // refusal_ is written before refused_ so that a reader who sees the flag finds its text.
    // failed_ is set as well, so AnyRowFailed is true after a refusal.
    refused_ = true;
    failed_ = true;
    Report(job_, [&] { reporter_.StatusText(refusal_); });
    Report(job_, [&] { reporter_.RowsDone(n, n); });
    Report(job_, [&] { reporter_.WorkerEnded(); });
    Report(job_, [&] { reporter_.WorkFinished(); });
    return;
  }
  // What an update killed on this card left there goes first, so that the listing afterwards
  // shows the card as it is.
  FinishInterruptedCopies(inputs_.cardFolder);
  // Stop is checked before every record, ticked or not. A stopped loop still reaches the closing
  // reports.
  for (int i = 0; i < n && !job_.StopRequested(); ++i) {
    if (!selected_[static_cast<size_t>(i)]) continue;
    const int row = i + 1;
    Report(job_, [&] { reporter_.RowStateChanged(row, DeleteState::kDeleting); });
    const std::string version = rows_.ChosenVersion(row);
    const CKestCar& car = cars_[static_cast<size_t>(i)];
    // The room is measured before and after even when the deletion fails, since a partly deleted
    // version also frees room.
    const uint64_t before = VersionRoom(inputs_.cardFolder, car, version);
    const bool failed = DeleteCarVersion(inputs_.cardFolder, car, version) != 0;
    const uint64_t left = VersionRoom(inputs_.cardFolder, car, version);
    // Only a shrink counts, so growth caused by other writers never wraps the unsigned sum: 3 MB
    // before and 1 MB left adds 2 MB.
    if (before > left) freed_ += before - left;
    if (failed) {
      failed_versions_.push_back({row, car.carKindName, car.path, version});
      failed_ = true;
    }
    Report(job_, [&] {
      reporter_.RowStateChanged(row, failed ? DeleteState::kFailed : DeleteState::kDeleted);
    });
    // i is the record's index, not a count of rows done: record 2 of 5 reports RowsDone(2, 5).
    Report(job_, [&] { reporter_.RowsDone(i, n); });
  }
  Report(job_, [&] { reporter_.StatusText(DeletionEndText(failed_versions_)); });
  Report(job_, [&] { reporter_.RowsDone(n, n); });
  Report(job_, [&] { reporter_.WorkerEnded(); });
  Report(job_, [&] { reporter_.WorkFinished(); });
}

}  // namespace kest
