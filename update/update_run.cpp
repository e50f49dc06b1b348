#include "update/update_run.h"

#include <unistd.h>

#include "catalogue/card_layout.h"
#include "catalogue/card_path.h"
#include "catalogue/kest_product.h"
#include "card/card_folder.h"
#include "install/folder_tree.h"
#include "install/package_install.h"
#include "platform/temp_files.h"
#include "platform/text.h"
#include "settings/package_languages.h"
#include "update/run_requests.h"
#include "update/staged_file.h"
#include "update/staging_folder.h"
#include "update/update_log.h"

namespace kest {
namespace {

bool MatchesRow(const std::string& name, const std::string& path,
                const std::vector<std::string>& texts, const GridRow& cells) {
  if (!EqualsIgnoreCase(name, cells.name) || !EqualsIgnoreCase(path, cells.path)) return false;
  for (const std::string& text : texts) {
    if (EqualsIgnoreCase(text, cells.versionText)) return true;
  }
  return false;
}

// The staged folder `name` ("CarDB", "sys") however the package spells it; the spelling asked
// for when the package brought none.
std::string StagedFolder(const std::string& name) {
  std::string staging = StagingFolder();
  std::optional<std::string> spelled = FindEntryIgnoringCase(staging, name, EntryKind::kFolder);
  return JoinPath(staging, spelled.value_or(name));
}

// The card's folder `name` below its root, however the card spells it.
std::string CardSubfolder(const std::string& root, const std::string& name) {
  return JoinPath(root, FindEntryIgnoringCase(root, name, EntryKind::kFolder).value_or(name));
}

}  // namespace

UpdateRun::UpdateRun(CKestProduct& catalogue, GridRows& rows, RunReporter& reporter,
                     RunInputs inputs)
    : catalogue_(catalogue),
      rows_(rows),
      reporter_(reporter),
      inputs_(std::move(inputs)),
      job_(inputs_.control),
      card_{inputs_.cardFolder, inputs_.session.packageLanguage},
      unpack_output_(inputs_.unpackOutput ? *inputs_.unpackOutput : DiscardUnpackOutput()) {}

void UpdateRun::Run() {
  total_ = static_cast<int>(catalogue_.cars.size() + catalogue_.proItems.size());

  if (card_.folder.size() <= 2) {
    // Nothing to install into. The front end is busy since it started the run: tell the user
    // why nothing happened, and release it as the end of a run does.
    Report(job_, [&] { reporter_.ShowClosingMessage(ClosingMessage::kCardFolderNotSet); });
    Report(job_, [&] { reporter_.RowsDone(total_, total_); });
    Report(job_, [&] { reporter_.WorkerEnded(); });
    Report(job_, [&] { reporter_.WorkFinished(); });
    return;
  }

  Report(job_, [&] { reporter_.WorkStarted(); });
  DeleteStagedTree(StagingFolder());
  Report(job_, [&] { reporter_.Progress(0); });

  int done = 0;
  for (int row = 1; row <= total_; ++row) {
    if (job_.StopRequested()) break;
    current_row_.store(row);
    job_.WaitWhilePaused();
    if (std::optional<GridRow> cells = rows_.ReadRow(row)) HandleRow(row, *cells, done);
    done = row;
  }

  DeleteStagedTree(StagingFolder());
  ClosingMessage closing = failed_ ? ClosingMessage::kPleaseRetry : ClosingMessage::kCompleted;
  Report(job_, [&] { reporter_.ShowClosingMessage(closing); });
  Report(job_, [&] { reporter_.RowsDone(total_, total_); });
  Report(job_, [&] { reporter_.WorkerEnded(); });
  Report(job_, [&] { reporter_.WorkFinished(); });
}

void UpdateRun::HandleRow(int row, const GridRow& cells, int done) {
  if (!cells.hasCheckBox || !cells.ticked) return;
  std::string label = ChosenVersionLabel(cells.versionText);
  if (CKestCar* car = FindCar(cells)) {
    RunCarRow(row, *car, label, done);
  } else if (CKestProItem* item = FindItem(cells)) {
    RunItemRow(row, *item, label, done);
  }
  // A row that matches no record (the grid and the catalogue disagree) is skipped.
}

CKestCar* UpdateRun::FindCar(const GridRow& cells) {
  std::vector<std::string> texts;
  for (CKestCar& car : catalogue_.cars) {
    car.ListVersionTexts(texts);
    if (MatchesRow(car.carKindName, car.path, texts, cells)) return &car;
  }
  return nullptr;
}

CKestProItem* UpdateRun::FindItem(const GridRow& cells) {
  std::vector<std::string> texts;
  for (CKestProItem& item : catalogue_.proItems) {
    item.ListVersionTexts(texts);
    if (MatchesRow(item.name, item.pathText, texts, cells)) return &item;
  }
  return nullptr;
}

void UpdateRun::SetStatus(int row, RowStatus status) {
  if (IsFailure(status)) failed_.store(true);
  Report(job_, [&] { reporter_.RowStatusChanged(row, status); });
}

TransferObserver UpdateRun::Observer(int row) {
  return [this, row](uint64_t received, uint64_t total) {
    reporter_.TransferProgress(row, received, total);
  };
}

void UpdateRun::EndRow(int row, RowStatus outcome, int done, const std::string& archive) {
  SetStatus(row, outcome);
  Report(job_, [&] { reporter_.RowsDone(done, total_); });
  if (!archive.empty()) ::unlink(archive.c_str());
  DeleteStagedTree(StagingFolder());
}

void UpdateRun::RunCarRow(int row, CKestCar& car, const std::string& label, int done) {
  const std::string archive = platform::CreateUniqueTempFile(platform::TempFolder(), "subcar");
  SetStatus(row, RowStatus::kDownloading);
  if (car.IsVersionInstalled(card_, label)) {
    EndRow(row, RowStatus::kCompleted, done, archive);
    return;
  }
  bool installed = false;
  for (int attempt = 0; attempt < kCarKindAttempts && !installed; ++attempt) {
    // Retrying after a stop would download the package again for nothing.
    if (attempt > 0 && job_.StopRequested()) break;
    const TransferObserver observer = Observer(row);
    if (!car.DownloadVersion(label, archive, inputs_.session.region, &job_, &observer)) {
      if (!archive.empty()) ::unlink(archive.c_str());
      SetStatus(row, job_.StopRequested() ? RowStatus::kDownloadAborted
                                          : RowStatus::kDownloadFailed);
      return;
    }
    SetStatus(row, RowStatus::kInstalling);
    installed = InstallCarAttempt(row, car, label, archive);
    if (!installed) {
      ::unlink(archive.c_str());
      DeleteStagedTree(StagedFolder("CarDB"));
    }
  }
  SetStatus(row, RowStatus::kInstalling);
  RowStatus outcome = installed            ? RowStatus::kCompleted
                      : job_.StopRequested()    ? RowStatus::kInstallAborted
                                           : RowStatus::kInstallFailed;
  EndRow(row, outcome, done, archive);
}

bool UpdateRun::InstallCarAttempt(int row, CKestCar& car, const std::string& label,
                                  const std::string& archive) {
  if (Install7Z(archive, StagingFolder(), job_, unpack_output_) != 1) return false;
  const std::string staged = StagedFolder("CarDB");
  const uint64_t pending = MeasureFolderTree(staged);
  pending_bytes_.store(pending);
  if (!RoomToInstall(GetCardFreeSpace(card_.folder), pending)) {
    // The run holds itself until the front end has made room. Pause does nothing when the
    // job was stopped already (the user pressed Stop just before), and the wait ends at once
    // then: a stop in any order ends the row here, without copying.
    job_.Pause();
    reporter_.CardFull(row, pending);
    job_.WaitWhilePaused();
    if (job_.StopRequested()) return false;
  }
  SetStatus(row, RowStatus::kInstalling);
  const std::string destination = CardSubfolder(card_.folder, "CarDB");
  AlignNamesToCard(staged, destination);
  // A copy cut short (a full card) leaves no partial file, but the version is incomplete.
  bool copied = CopyFolderTree(staged, destination, job_);
  car.MarkVersion(label, 1);
  if (copied && car.IsVersionInstalled(card_, label)) {
    DeleteStagedTree(staged);
    return true;
  }
  car.MarkVersion(label, 0);
  return false;
}

void UpdateRun::RunItemRow(int row, CKestProItem& item, const std::string& label, int done) {
  CreateFolderPath(StagingFolder());
  const std::string archive = platform::CreateUniqueTempFile(platform::TempFolder(), "subcar");
  SetStatus(row, RowStatus::kDownloading);
  if (item.IsVersionInstalled(label)) {
    EndRow(row, RowStatus::kCompleted, done, archive);
    return;
  }
  const TransferObserver observer = Observer(row);
  if (!item.DownloadVersion(label, archive, inputs_.session.region, &job_, &observer)) {
    if (!archive.empty()) ::unlink(archive.c_str());
    SetStatus(row, job_.StopRequested() ? RowStatus::kDownloadAborted
                                        : RowStatus::kDownloadFailed);
    return;
  }
  SetStatus(row, RowStatus::kInstalling);
  RowStatus outcome;
  if (Install7Z(archive, StagingFolder(), job_, unpack_output_) != 1) {
    outcome = job_.StopRequested() ? RowStatus::kInstallAborted : RowStatus::kInstallFailed;
  } else {
    outcome = CompleteItem(item, label) ? RowStatus::kCompleted : RowStatus::kInstallFailed;
  }
  EndRow(row, outcome, done, archive);
}

bool UpdateRun::CompleteItem(CKestProItem& item, const std::string& label) {
  item.MarkVersion(label, 1);
  if (!item.IsVersionInstalled(label)) {
    item.MarkVersion(label, 0);
    return false;
  }
  const std::string staging = StagingFolder();
  const std::string sys = StagedFolder("sys");
  if (IsRealFolder(sys)) {
    // Written by name as well: a link from the package must not redirect them.
    PrepareStagedFile(sys, {"lang.dat"});
    PrepareStagedFile(sys, {"lang"});
    WriteCardLanguageFiles(sys + "/", ToUpperAscii(inputs_.languageCode));
  }
  const int32_t region = inputs_.session.region;
  bool menu = FetchMenuConfig(region, inputs_.productInfoID, ToLowerAscii(inputs_.languageCode),
                              &job_);
  FetchCustomFiles(inputs_.session.serial, region, &job_);
  // The log is written by name: make sure no link from the package stands there.
  PrepareStagedFile(staging.substr(0, staging.size() - 1), {"update.log"});
  WriteUpdateLog();
  AlignNamesToCard(staging, card_.folder);
  bool copied = CopyFolderTree(staging, card_.folder, job_);
  if (menu && copied) return true;
  item.MarkVersion(label, 0);
  return false;
}

}  // namespace kest
